#include "TerminalText.h"

namespace kelvo::cli {
namespace {

// The length of the valid UTF-8 sequence at text[i] and its code point; 0 when it is not one.
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, cp = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, cp = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, cp = lead & 0x07u;
    else
        return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

std::string shown(std::string_view text, bool lines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (lines && text[i] == '\n') {
            out += '\n';
            ++i;
            continue;
        }
        if (lines && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i; // CR LF: the LF ends the line
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = sequenceAt(text, i, cp);
        if (length == 0 || isControl(cp)) {
            out += '?'; // one for a control character, one for each stray byte
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace

std::string terminalText(std::string_view text) {
    return shown(text, false);
}

std::string terminalLines(std::string_view text) {
    return shown(text, true);
}

} // namespace kelvo::cli
