// decodeBmp over any bytes. A picture it accepts is no larger than the input's pixel data
// could hold, and encodeBmp of it decodes again to the same picture.
#include "FuzzInput.h"

#include "imaging/BmpFile.h"

#include <stdexcept>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bitmap24 decoded;
    try {
        decoded = decodeBmp(std::span<const std::uint8_t>(data, size));
    } catch (const std::runtime_error&) {
        return 0; // refused, with a reason
    }
    FUZZ_CHECK(decoded.width() > 0 && decoded.height() > 0);
    // Headers (54 bytes at least) and three bytes a pixel: nothing is made up.
    const auto pixels = static_cast<std::uint64_t>(decoded.width()) * static_cast<std::uint64_t>(decoded.height());
    FUZZ_CHECK(54 + 3 * pixels <= size);
    const std::vector<std::uint8_t> encoded = encodeBmp(decoded);
    FUZZ_CHECK(decodeBmp(encoded) == decoded);
    return 0;
}
