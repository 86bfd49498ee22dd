#pragma once
// Text between the program (UTF-8) and the Windows API: UTF-16, and the bytes of the system's
// code pages, converted by the system itself (MultiByteToWideChar, WideCharToMultiByte). The
// choice of a code page belongs to items/CodePage.h, which builds on this.
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

#ifdef _WIN32
std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);

// Windows code page numbers; these two stand for the running system's ANSI and OEM code pages.
inline constexpr unsigned kSystemAnsiCodePage = 0; // CP_ACP
inline constexpr unsigned kSystemOemCodePage = 1;  // CP_OEMCP

// Bytes of the code page to UTF-8, as the system decodes them.
std::string codePageToUtf8(unsigned codePage, std::string_view bytes);
// UTF-8 to the code page; a character it has no byte for becomes `replacement`.
std::string utf8ToCodePage(unsigned codePage, std::string_view utf8, char replacement = '?');
// One byte of the code page as a Unicode code point; nothing when the code page gives it no
// character of its own (undefined, or the lead byte of a double-byte character).
std::optional<char32_t> codePageByteToCodePoint(unsigned codePage, unsigned char byte);
#endif

} // namespace kelvo::platform
