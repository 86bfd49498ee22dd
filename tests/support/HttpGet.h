#pragma once
// A plain HTTP/1.0 GET on a loopback port, for reading a test server's REST answers (Orthanc's)
// without a client library: one request, the connection closed by the server after its reply.
#include <cstdint>
#include <string>

namespace kelvo::test {

struct HttpReply {
    int status = 0;
    std::string body;
};

// Throws std::runtime_error when the server cannot be reached or its reply is not HTTP.
HttpReply httpGet(const std::string& host, std::uint16_t port, const std::string& path);

} // namespace kelvo::test
