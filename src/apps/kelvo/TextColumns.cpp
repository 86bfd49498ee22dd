/*
 * Lays out plain-text table cells for the terminal, measuring width in UTF-8 characters rather
 * than in bytes.
 */
#include "TextColumns.h"

#include "TerminalText.h"

#include <algorithm>

namespace kelvo::cli {

std::size_t displayWidth(const std::string& utf8) {
    // Counts each byte that is not a continuation byte (10xxxxxx), so "é" (C3 A9) counts as one.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
    const std::string shown = terminalText(text);
    const std::size_t w = displayWidth(shown);
    // A text already at or over `width` is not cut; it just gets the two separating spaces.
    return shown + std::string(w < width ? width - w : 0, ' ') + "  ";
}

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace kelvo::cli
