/*
 * Validates an AVI from chunk headers read at computed offsets: the RIFF form must fit the file,
 * each top-level chunk must fit the form, a "hdrl" list must appear, and a "movi" list must hold a
 * non-empty frame chunk, directly or inside a "rec " list. whyNotAWholeVideo walks the top level
 * and returns the first problem it meets, and holdsFrame walks one list's contents.
 */
#include "cine/AviCheck.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace kelvo {
namespace {

struct ChunkHeader {
    std::array<char, 4> id{};
    std::uint32_t size = 0;
};

class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary) {}
    bool ok() const { return static_cast<bool>(in_); }

    // Four id bytes, then a little-endian 32-bit size: size bytes 10 00 00 00 give 16.
    bool header(std::uint64_t at, ChunkHeader& h) {
        unsigned char b[8];
        if (!read(at, b, 8)) return false;
        for (int i = 0; i < 4; ++i)
            h.id[static_cast<std::size_t>(i)] = static_cast<char>(b[i]);
        h.size = static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
                 static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
        return true;
    }
    bool fourcc(std::uint64_t at, std::array<char, 4>& id) {
        unsigned char b[4];
        if (!read(at, b, 4)) return false;
        for (int i = 0; i < 4; ++i)
            id[static_cast<std::size_t>(i)] = static_cast<char>(b[i]);
        return true;
    }

private:
    bool read(std::uint64_t at, unsigned char* out, std::streamsize n) {
        // clear() first, so an earlier end-of-file does not spoil the next seek; fewer than n
        // bytes read counts as failure.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        in_.read(reinterpret_cast<char*>(out), n);
        return in_.gcount() == n;
    }
    std::ifstream in_;
};

bool is(const std::array<char, 4>& id, const char* text) {
    return id[0] == text[0] && id[1] == text[1] && id[2] == text[2] && id[3] == text[3];
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// "00dc", "01db": a compressed or uncompressed frame of a stream.
bool isFrame(const ChunkHeader& h) {
    return h.size > 0 && digit(h.id[0]) && digit(h.id[1]) && h.id[2] == 'd' && (h.id[3] == 'c' || h.id[3] == 'b');
}

std::uint64_t padded(std::uint32_t size) {
    // Chunks are padded to even length: a 5-byte chunk occupies 6, so the next header is at at +
    // 14.
    return std::uint64_t{size} + (size & 1u);
}

// Whether the chunks from `at` to `end` lie within it and one of them (or of a "rec " list in
// them) is a frame. False as well when a chunk runs past `end`.
bool holdsFrame(Reader& in, std::uint64_t at, std::uint64_t end, int depth = 0) {
    while (at + 8 <= end) {
        ChunkHeader h;
        if (!in.header(at, h)) return false;
        const std::uint64_t next = at + 8 + padded(h.size);
        // The unpadded size is tested, so an odd last chunk whose pad byte would reach past end
        // still fits.
        if (at + 8 + h.size > end) return false;
        if (isFrame(h)) return true;
        std::array<char, 4> type{};
        // Only depth 0 looks into "rec " lists, so the recursion goes one level deep at most.
        if (depth == 0 && is(h.id, "LIST") && h.size >= 4 && in.fourcc(at + 8, type) && is(type, "rec ") &&
            holdsFrame(in, at + 12, at + 8 + h.size, depth + 1))
            return true;
        at = next;
    }
    return false;
}

} // namespace

std::string whyNotAWholeVideo(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return "no file was written";
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) return "it cannot be read";
    if (size == 0) return "the file is empty";
    Reader in(file);
    if (!in.ok()) return "it cannot be read";

    ChunkHeader riff;
    std::array<char, 4> form{};
    if (!in.header(0, riff) || !is(riff.id, "RIFF") || !in.fourcc(8, form) || !is(form, "AVI "))
        return "it is not an AVI file";
    // Larger videos go on in "AVIX" forms after this one; this one must be whole.
    const std::uint64_t end = 8 + std::uint64_t{riff.size};
    if (riff.size < 4 || end > size) return "it ends before its own length (cut short)";

    bool haveHeader = false, haveFrame = false;
    // Top-level chunks start at 12, after "RIFF", the size and the form; any chunk that overruns
    // the form counts as cut short, wherever it lies.
    for (std::uint64_t at = 12; at + 8 <= end;) {
        ChunkHeader h;
        if (!in.header(at, h)) return "it cannot be read";
        if (at + 8 + h.size > end) return "it ends before its own length (cut short)";
        std::array<char, 4> type{};
        if (is(h.id, "LIST") && h.size >= 4 && in.fourcc(at + 8, type)) {
            if (is(type, "hdrl"))
                haveHeader = true;
            else if (is(type, "movi"))
                haveFrame = haveFrame || holdsFrame(in, at + 12, at + 8 + h.size);
        }
        at += 8 + padded(h.size);
    }
    if (!haveHeader) return "it has no video header";
    if (!haveFrame) return "it holds no frame";
    return {};
}

} // namespace kelvo
