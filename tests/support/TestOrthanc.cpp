/*
 * Gives tests an Orthanc server to talk DICOM and REST to. The constructor either takes one named
 * by environment variables or, on POSIX, starts one through orthanc.sh in a fresh temporary folder
 * and reads its ports back. A set folder_ is what makes the destructor stop the server and remove
 * the folder. get and instances read the REST side through httpGet.
 */
#include "TestOrthanc.h"

#include "HttpGet.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <tuple>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvo::test {
namespace {

std::uint16_t portNumber(const std::string& text, const std::string& what) {
    // stoul throws on text without a leading number and ignores what follows one, so "80x" gives
    // 80; 0 and anything above 65535 are refused.
    const auto value = std::stoul(text);
    if (value == 0 || value > 65535) throw std::runtime_error(what + ": no port in '" + text + "'");
    return static_cast<std::uint16_t>(value);
}

// "HOST:PORT" -> host, port.
std::pair<std::string, std::uint16_t> hostAndPort(const std::string& text, const std::string& what) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error(what + ": expected HOST:PORT, got '" + text + "'");
    return {text.substr(0, colon), portNumber(text.substr(colon + 1), what)};
}

#ifndef _WIN32
// Runs a shell command line; gives back its status and everything it printed.
std::pair<int, std::string> runShell(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child that did not exit normally reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    // Each quote becomes '\'' so the shell reads the whole path as one word: a'b becomes 'a'\''b'.
    for (const char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}
#endif

} // namespace

TestOrthanc::TestOrthanc() {
    if (const char* pacs = std::getenv("KELVO_TEST_PACS")) {
        const std::string text = pacs;
        const auto at = text.find('@');
        if (at == std::string::npos) throw std::runtime_error("KELVO_TEST_PACS: expected AET@HOST:PORT, got '" + text + "'");
        const auto [host, port] = hostAndPort(text.substr(at + 1), "KELVO_TEST_PACS");
        node_ = {text.substr(0, at), host, port};
        const char* http = std::getenv("KELVO_TEST_PACS_HTTP");
        if (!http) throw std::runtime_error("KELVO_TEST_PACS is set without KELVO_TEST_PACS_HTTP");
        std::tie(httpHost_, httpPort_) = hostAndPort(http, "KELVO_TEST_PACS_HTTP");
        return;
    }
#ifdef _WIN32
    throw std::runtime_error("no PACS: run this under tests/support/orthanc.sh run (ctest does)");
#else
    std::random_device random;
    // The process id plus 20 random bits keep parallel test processes from sharing a folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("kelvo-orthanc-" + std::to_string(::getpid()) + "-" + std::to_string(random() & 0xFFFFF));
    std::filesystem::create_directories(folder_);
    // With this process as the owner, a test that dies leaves no Orthanc behind.
    const auto [status, output] =
        runShell("sh " + quoted(KELVO_ORTHANC_SCRIPT) + " start " + quoted(folder_) + " " + std::to_string(::getpid()));
    // The line orthanc.sh keeps in FOLDER/node: "AET DICOM_PORT HTTP_PORT PID".
    std::ifstream nodeFile(folder_ / "node");
    std::string dicom;
    std::string http;
    if (status != 0 || !(nodeFile >> node_.aeTitle >> dicom >> http)) {
        // The constructor throws, so no destructor runs: the folder is removed here, and the
        // error_code form keeps a failed removal from replacing orthanc.sh's output.
        nodeFile.close();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        throw std::runtime_error("Orthanc did not start:\n" + output);
    }
    node_.host = httpHost_ = "127.0.0.1";
    node_.port = portNumber(dicom, "orthanc.sh");
    httpPort_ = portNumber(http, "orthanc.sh");
#endif
}

TestOrthanc::~TestOrthanc() {
#ifndef _WIN32
    if (folder_.empty()) return;
    runShell("sh " + quoted(KELVO_ORTHANC_SCRIPT) + " stop " + quoted(folder_));
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
#endif
}

std::string TestOrthanc::get(const std::string& path) const {
    const auto reply = httpGet(httpHost_, httpPort_, path);
    if (reply.status != 200)
        throw std::runtime_error("Orthanc GET " + path + ": HTTP " + std::to_string(reply.status) + "\n" + reply.body);
    return reply.body;
}

std::vector<std::string> TestOrthanc::instances() const {
    // A JSON array of identifiers: every quoted string in it.
    const auto body = get("/instances");
    std::vector<std::string> ids;
    // Each pair of quotes is one identifier, and the next search starts after the closing quote;
    // "[]" gives no identifiers and an unpaired quote throws.
    for (auto open = body.find('"'); open != std::string::npos; open = body.find('"', open + 1)) {
        const auto close = body.find('"', open + 1);
        if (close == std::string::npos) throw std::runtime_error("Orthanc /instances: not a list: " + body);
        ids.push_back(body.substr(open + 1, close - open - 1));
        open = close;
    }
    return ids;
}

} // namespace kelvo::test
