/*
 * Makes the target folder's file system fill at a chosen size, by mounting a tmpfs of that size,
 * or limits the size of any single file instead. Each class undoes its setting in its destructor.
 */
#include "Tmpfs.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

namespace kelvo::soak {

TmpfsMount::TmpfsMount(const std::filesystem::path& where, std::uint64_t bytes) : where_(where) {
    // Rounds up to 4096-byte pages and gives the size in KiB: 5000 bytes is 2 pages, "size=8k"; 0
    // bytes still gets one page.
    const std::uint64_t pages = (bytes + 4095) / 4096;
    const std::string sized = "size=" + std::to_string((pages == 0 ? 1 : pages) * 4) + "k";
    if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, sized.c_str()) == 0) mounted_ = true;
    else error_ = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) (void)::umount2(where_.c_str(), MNT_DETACH);
}

namespace {
// The limits in force before FileSizeLimit's constructor ran; only the soft limit is changed, and
// the destructor puts these back.
rlimit g_saved{};
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &g_saved);
    rlimit limit = g_saved;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &g_saved); }

} // namespace kelvo::soak
