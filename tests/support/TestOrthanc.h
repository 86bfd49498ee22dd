#pragma once
// A real PACS for a test: Debian's Orthanc on loopback (tests/support/orthanc.sh). Where the
// test runs under `orthanc.sh run` (the Windows build's tests under wine: wine cannot start a
// Linux program), it is the one that wrapper started, named by KELVO_TEST_PACS=AET@HOST:PORT
// and KELVO_TEST_PACS_HTTP=HOST:PORT, and shared by every test of that run. Otherwise it is one
// of the object's own, with a fresh storage, stopped when the object goes (Linux only).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::test {

struct DicomNode {
    std::string aeTitle;
    std::string host;
    std::uint16_t port = 0;
};

class TestOrthanc {
public:
    // Throws std::runtime_error with orthanc.sh's account when Orthanc cannot be started.
    TestOrthanc();
    ~TestOrthanc();
    TestOrthanc(const TestOrthanc&) = delete;
    TestOrthanc& operator=(const TestOrthanc&) = delete;

    const DicomNode& node() const { return node_; }

    // A REST resource's body; throws unless the answer is 200 OK.
    std::string get(const std::string& path) const;
    // The identifiers of the instances stored (GET /instances).
    std::vector<std::string> instances() const;

private:
    DicomNode node_;
    std::string httpHost_;
    std::uint16_t httpPort_ = 0;
    std::filesystem::path folder_; // set when this object started the server
};

} // namespace kelvo::test
