#include "imaging/GreyCheck.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KELVO_GREY_SSE2 1
#endif

namespace kelvo {
namespace {

// A row of B, G, R bytes is grey when every byte at an offset i with i mod 3 != 2 equals the byte
// after it.
bool greyBytes(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
#if KELVO_GREY_SSE2
    // 48 bytes (16 pixels) a round: compare each byte with its successor, and keep the lanes whose
    // offset is not the last of a pixel (bit j of mask k covers offset 16k + j).
    constexpr int kMask[3] = {0xB6DB /* j mod 3 != 2 */, 0xDB6D /* (16 + j) mod 3 != 2 */,
                              0x6DB6 /* (32 + j) mod 3 != 2 */};
    for (; i + 49 <= n; i += 48) {
        for (std::size_t k = 0; k < 3; ++k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k + 1));
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) & kMask[k]) != kMask[k]) return false;
        }
    }
#endif
    for (; i + 3 <= n; i += 3)
        if (p[i] != p[i + 1] || p[i + 1] != p[i + 2]) return false;
    return true;
}

} // namespace

bool isGrey(const Bitmap24& bitmap) {
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto row = bitmap.row(y);
        if (!greyBytes(reinterpret_cast<const std::uint8_t*>(row.data()), row.size() * 3)) return false;
    }
    return true;
}

} // namespace kelvo
