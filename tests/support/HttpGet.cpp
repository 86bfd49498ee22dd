/*
 * Performs one blocking HTTP/1.0 GET over IPv4 TCP and gives back the status code and body.
 * Socket, closeSocket, Winsock and setReceiveTimeout hide the platform differences. httpGet
 * connects, sends the whole request, reads until the server closes, then splits the status line
 * from the body.
 */
#include "HttpGet.h"

#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace kelvo::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket s) { closesocket(s); }
// Winsock is started on each httpGet call and cleaned up when it returns; the POSIX build keeps an
// empty type so the call site reads the same.
struct Winsock {
    Winsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    }
    ~Winsock() { WSACleanup(); }
};
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void closeSocket(Socket s) { ::close(s); }
struct Winsock {};
#endif

// Closes the socket on every exit from httpGet, thrown errors included.
struct SocketHandle {
    Socket s;
    ~SocketHandle() {
        if (s != kNoSocket) closeSocket(s);
    }
};

// Windows takes milliseconds as a DWORD, POSIX a timeval; after that long without data recv fails
// and httpGet throws.
void setReceiveTimeout(Socket s, int seconds) {
#ifdef _WIN32
    const DWORD ms = static_cast<DWORD>(seconds) * 1000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
    timeval tv{seconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

} // namespace

HttpReply httpGet(const std::string& host, std::uint16_t port, const std::string& path) {
    [[maybe_unused]] Winsock winsock;
    const std::string where = host + ":" + std::to_string(port) + path;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only a dotted IPv4 literal is accepted; no name lookup is done.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("httpGet: not an IPv4 address: " + host);

    SocketHandle socket{::socket(AF_INET, SOCK_STREAM, 0)};
    if (socket.s == kNoSocket) throw std::runtime_error("httpGet: no socket");
    setReceiveTimeout(socket.s, 30);
    if (::connect(socket.s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("httpGet: cannot connect to " + where);

    // With Connection: close, the reply ends when the server closes, so no Content-Length is read.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
        const auto n = ::send(socket.s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0) throw std::runtime_error("httpGet: cannot send to " + where);
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[16384];
    for (;;) {
        const auto n = ::recv(socket.s, buffer, static_cast<int>(sizeof buffer), 0);
        if (n < 0) throw std::runtime_error("httpGet: no complete reply from " + where);
        if (n == 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }

    // "HTTP/1.x NNN reason", headers, an empty line, the body.
    const auto headerEnd = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12 || headerEnd == std::string::npos)
        throw std::runtime_error("httpGet: not an HTTP reply from " + where);
    HttpReply result;
    // In "HTTP/1.1 200 OK" characters 9 to 11 are "200"; the size check keeps those three in
    // range, and stoi throws on non-digits.
    result.status = std::stoi(reply.substr(9, 3));
    result.body = reply.substr(headerEnd + 4);
    return result;
}

} // namespace kelvo::test
