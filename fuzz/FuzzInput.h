#pragma once
// What every fuzz target shares: a reader that takes the input's bytes front to back (so that
// the seed maker can lay seeds out with the matching writer below), and a check that aborts,
// so that libFuzzer reports a broken property as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);     \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)

namespace kelvo::fuzz {

// Front-to-back reader. Past the end every number reads as 0 and every byte run is empty, so a
// short input is as valid as a long one.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8() { return empty() ? 0 : bytes_[at_++]; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool flag() { return (u8() & 1u) != 0; }

    // Up to n bytes (fewer at the end).
    std::span<const std::uint8_t> take(std::size_t n) {
        n = std::min(n, remaining());
        const auto out = bytes_.subspan(at_, n);
        at_ += n;
        return out;
    }
    // A run whose length is the next byte (0..255) or, with `wide`, the next 16-bit word.
    std::span<const std::uint8_t> run(bool wide = false) { return take(wide ? u16() : u8()); }
    std::string text(bool wide = false) {
        const auto b = run(wide);
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    std::span<const std::uint8_t> rest() { return take(remaining()); }
    std::string restText() {
        const auto b = rest();
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }

    std::size_t remaining() const { return bytes_.size() - at_; }
    bool empty() const { return at_ >= bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The seed maker's side: the same layout, written.
class FuzzOutput {
public:
    FuzzOutput& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    FuzzOutput& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v & 0xFF)).u8(static_cast<std::uint8_t>(v >> 8)); }
    FuzzOutput& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v & 0xFFFF)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    FuzzOutput& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    FuzzOutput& raw(std::span<const std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    FuzzOutput& raw(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // A run: its length as one byte (wide: a 16-bit word), then its bytes, cut to fit.
    FuzzOutput& run(std::string_view s, bool wide = false) {
        const std::size_t n = std::min<std::size_t>(s.size(), wide ? 0xFFFF : 0xFF);
        if (wide) u16(static_cast<std::uint16_t>(n));
        else u8(static_cast<std::uint8_t>(n));
        return raw(s.substr(0, n));
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A folder of this process's own for the targets that must go through files, removed when the
// fuzzer exits. In memory (/dev/shm) where there is one: every file the program writes is
// synced, which on a disk costs more than the rest of a run.
inline const std::filesystem::path& scratchFolder(const char* name) {
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder{[name] {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        auto f = base / (std::string("kelvo-fuzz-") + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(f);
        return f;
    }()};
    return folder.path;
}

inline std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace kelvo::fuzz
