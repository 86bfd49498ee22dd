/*
 * Turns a window placement into INI text and back, checks a stored rectangle against the screens'
 * work areas, and finds, reads and atomically writes the placement file. Saving runs placementText
 * and then writeFileAtomically. Loading reads the whole file and passes it to readPlacement, which
 * parses it with IniFile and looks up each rectangle key first under its desktop-sized name. No
 * state is kept between calls.
 */
#include "ui/WindowPlacement.h"

#include "base/AtomicFile.h"
#include "base/IniFile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kelvo::ui {
namespace {

// On a 1920 by 1080 desktop, "NormPos" becomes "NormPos(1920x1080)".
std::string sized(std::string_view key, DesktopSize desktop) {
    return std::string(key) + "(" + std::to_string(desktop.width) + "x" + std::to_string(desktop.height) + ")";
}

std::string four(int a, int b, int c, int d) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

// Only spaces at either end are trimmed, and from_chars must consume every remaining character. So
// " 12 " gives 12, while "12px", "", or a number too large for int gives nothing.
std::optional<int> parseInt(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// "1,2,3" and "1,2,3,4,5" both give nothing, as does a trailing comma, because its empty last
// field fails parseInt.
std::optional<std::vector<int>> parseFour(std::string_view text) {
    std::vector<int> values;
    while (true) {
        const auto comma = text.find(',');
        const auto value = parseInt(text.substr(0, comma));
        if (!value) return std::nullopt;
        values.push_back(*value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (values.size() != 4) return std::nullopt;
    return values;
}

std::optional<std::string> sizedOrPlain(const IniFile& ini, std::string_view key, DesktopSize desktop) {
    // A file written on another desktop size has no matching sized key, so the plain key supplies
    // the value.
    if (auto value = ini.get(kPlacementSection, sized(key, desktop))) return value;
    return ini.get(kPlacementSection, key);
}

} // namespace

std::string placementText(const WindowPlacement& p, DesktopSize desktop, std::string_view lineEnd) {
    std::string text;
    auto line = [&](std::string_view l) {
        text += l;
        text += lineEnd;
    };
    const std::string minMax = four(p.minPosition.x, p.minPosition.y, p.maxPosition.x, p.maxPosition.y);
    const std::string norm =
        four(p.normalPosition.left, p.normalPosition.top, p.normalPosition.right, p.normalPosition.bottom);
    line("[" + std::string(kPlacementSection) + "]");
    line("ShowCmd=" + std::to_string(p.showCmd));
    line("Flags=" + std::to_string(p.flags));
    line("PixelsPerInch=" + std::to_string(p.pixelsPerInch));
    line("MinMaxPos=" + minMax);
    // Every rectangle is written under both keys so that readPlacement finds one on any desktop.
    line(sized("MinMaxPos", desktop) + "=" + minMax);
    line("NormPos=" + norm);
    line(sized("NormPos", desktop) + "=" + norm);
    return text;
}

RestoredPlacement readPlacement(std::string_view text, DesktopSize desktop) {
    const IniFile ini = IniFile::parse(text);
    RestoredPlacement restored;
    // An unreadable ShowCmd leaves showCmd empty rather than failing the whole read.
    if (const auto show = ini.get(kPlacementSection, "ShowCmd")) restored.showCmd = parseInt(*show);
    // All four NormPos values must parse, but only left and top are kept.
    if (const auto norm = sizedOrPlain(ini, "NormPos", desktop))
        if (const auto values = parseFour(*norm)) restored.position = Point{(*values)[0], (*values)[1]};
    return restored;
}

Rect placeOnScreens(const Rect& window, std::span<const Rect> workAreas) {
    if (workAreas.empty()) return window;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    for (const Rect& area : workAreas) {
        // This is the horizontal overlap with the area. A window spanning 100..600 on an area
        // spanning 0..1920 shows 500 pixels, which is at least 40, so the window is kept.
        const int shown = std::min(window.right, area.right) - std::max(window.left, area.left);
        const bool captionInside = window.top >= area.top && window.top + kCaptionBand <= area.bottom;
        // The check shown >= 0 stops a zero-width window that lies outside the area from passing,
        // since min(40, 0) is 0.
        if (captionInside && shown >= 0 && shown >= std::min(kVisibleCaption, width)) return window;
    }
    const Rect& primary = workAreas.front();
    // As near as fits; a window larger than the screen keeps its top left corner on it.
    const int left = std::max(primary.left, std::min(window.left, primary.right - width));
    // On an area spanning 0..1080, a window with top 1200 and height 300 gets top min(1200, 780) =
    // 780. With height 1200 it gets max(0, -120) = 0.
    const int top = std::max(primary.top, std::min(window.top, primary.bottom - height));
    return Rect{left, top, left + width, top + height};
}

std::filesystem::path placementFilePath(const platform::AppFolders& folders) {
    // Writability is checked on every call, so the chosen folder can change between runs.
    if (!folders.executable.empty() && platform::isFolderWritable(folders.executable))
        return folders.executable / kPlacementFileName;
    return folders.config / kPlacementFileName;
}

RestoredPlacement loadPlacement(const std::filesystem::path& file, DesktopSize desktop) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unopenable file yields an empty RestoredPlacement, not an error.
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readPlacement(text, desktop);
}

void savePlacement(const std::filesystem::path& file, const WindowPlacement& placement, DesktopSize desktop) {
    std::string error;
    // A bare file name has no parent path, so no folder is created and the file goes to the
    // current directory.
    if (file.has_parent_path() && !platform::ensureFolder(file.parent_path(), &error))
        throw std::runtime_error("cannot write " + pathToUtf8(file) + ": " + error);
    const std::string text = placementText(placement, desktop);
    // The text's bytes are written unchanged, with the line ends placementText chose.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    writeFileAtomically(file, std::span<const std::uint8_t>(bytes, text.size()));
}

} // namespace kelvo::ui
