#pragma once
// A small tmpfs mounted for one run, so that the target folder's file system fills at a chosen
// byte; and, where mounting is refused, a limit on the size of any one file as the stand-in.
#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvo::soak {

class TmpfsMount {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) on `where`, which must exist.
    // mounted() tells whether it worked; error() why not.
    TmpfsMount(const std::filesystem::path& where, std::uint64_t bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string error_;
};

// While it lives, a write that would make any one file larger than `bytes` fails with EFBIG
// (SIGXFSZ ignored), as a full disk fails it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

} // namespace kelvo::soak
