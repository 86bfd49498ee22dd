/*
 * Converts text between UTF-8, UTF-16 and Windows code pages, always going through UTF-16: bytes
 * are widened by toWide, then narrowed by fromWide. Each helper calls the system converter twice,
 * first to learn the output length and then to fill a buffer of exactly that size. An empty input,
 * or a length the system reports as zero or less, gives an empty result. The single-byte lookup
 * reuses toWide with strict error flagging, so an invalid byte gives no character.
 */
#include "platform/SystemText.h"

#ifdef _WIN32
#include <windows.h>

namespace kelvo::platform {
namespace {

std::wstring toWide(UINT page, std::string_view bytes, DWORD flags = 0) {
    if (bytes.empty()) return {};
    // A null output buffer with size 0 makes the call return only the needed length in wide
    // characters.
    const int n = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string fromWide(UINT page, std::wstring_view wide, char replacement) {
    if (wide.empty()) return {};
    const char defaultChar[2] = {replacement, '\0'};
    // UTF-8 takes no default character: it has a byte sequence for every character. Elsewhere no
    // "best fit" either: a fullwidth quote must not turn into the '"' that a batch line's
    // quoting was made without.
    const bool utf8 = page == CP_UTF8;
    const char* substitute = utf8 ? nullptr : defaultChar;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, substitute,
                                      nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, substitute, nullptr);
    return out;
}

} // namespace

std::wstring utf8ToWide(std::string_view utf8) { return toWide(CP_UTF8, utf8); }
std::string wideToUtf8(std::wstring_view wide) { return fromWide(CP_UTF8, wide, '?'); }

std::string codePageToUtf8(unsigned codePage, std::string_view bytes) {
    return wideToUtf8(toWide(codePage, bytes));
}

std::string utf8ToCodePage(unsigned codePage, std::string_view utf8, char replacement) {
    return fromWide(codePage, toWide(CP_UTF8, utf8), replacement);
}

std::optional<char32_t> codePageByteToCodePoint(unsigned codePage, unsigned char byte) {
    const char one = static_cast<char>(byte);
    const std::wstring wide = toWide(codePage, std::string_view(&one, 1), MB_ERR_INVALID_CHARS);
    // Under MB_ERR_INVALID_CHARS an undefined byte or a lone lead byte converts to nothing, so any
    // result other than exactly one wide character means no code point.
    if (wide.size() != 1) return std::nullopt;
    return static_cast<char32_t>(wide[0]);
}

} // namespace kelvo::platform
#endif
