// The placement file "Kelvo_transmision.ini": readPlacement over any text for a desktop size
// from the input, and the round trip placementText -> readPlacement, which must give back the
// show state and the left and top of the normal rectangle for any numbers.
//
// Input: desktop width and height (4 bytes each), a byte choosing the line end, the placement's
// numbers (10 x 4 bytes), then the text.
#include "FuzzInput.h"

#include "ui/WindowPlacement.h"

#include <cctype>

using namespace kelvo;
using namespace kelvo::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const DesktopSize desktop{in.i32(), in.i32()};
    const std::string_view lineEnd = (in.u8() & 1u) != 0 ? "\r\n" : "\n";
    WindowPlacement p;
    p.showCmd = in.i32();
    p.flags = in.i32();
    p.pixelsPerInch = in.i32();
    p.minPosition = {in.i32(), in.i32()};
    p.maxPosition = {in.i32(), in.i32()};
    p.normalPosition = {in.i32(), in.i32(), in.i32(), in.i32()};
    const std::string text = in.restText();

    // Any text: whatever is restored came from the file's own keys.
    const RestoredPlacement restored = readPlacement(text, desktop);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (restored.showCmd || restored.position) FUZZ_CHECK(lower.find("form68") != std::string::npos);
    if (restored.showCmd) FUZZ_CHECK(lower.find("showcmd") != std::string::npos);
    if (restored.position) FUZZ_CHECK(lower.find("normpos") != std::string::npos);

    // The round trip, on this desktop and on another one (which reads the plain keys).
    const std::string written = placementText(p, desktop, lineEnd);
    const RestoredPlacement expected{p.showCmd, Point{p.normalPosition.left, p.normalPosition.top}};
    FUZZ_CHECK(readPlacement(written, desktop) == expected);
    const DesktopSize other{desktop.width == 1 ? 2 : 1, desktop.height};
    FUZZ_CHECK(readPlacement(written, other) == expected);

    // Anything after a written file changes nothing: the first occurrence of a key wins.
    FUZZ_CHECK(readPlacement(written + text, desktop) == expected);
    return 0;
}
