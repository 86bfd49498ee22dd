// The inner loops of BicubicResize's fast pass. Compiled with -ffp-contract=off (sources.cmake):
// the plain loops must round every multiply and add as the vector ones do.
#include "imaging/BicubicKernels.h"

#include <array>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#include <tmmintrin.h>
// The SIMD paths exist only on x86-64 under GCC or Clang, because `__builtin_cpu_supports` and the
// `target` attribute are extensions of those compilers; everywhere else only the plain loops are
// built.
#define KELVO_BICUBIC_X86 1
// The `target` attribute lets single functions use SSSE3 shuffles while the rest of the file stays
// at the x86-64 baseline, so these functions may run only when bestIsa has reported Ssse3.
#define KELVO_TARGET_SSSE3 __attribute__((target("ssse3")))
#else
#define KELVO_BICUBIC_X86 0
#endif

namespace kelvo::bicubic {

// The static runs the processor check once, on the first call. SSE2 needs no check because this
// path is taken only on x86-64.
Isa bestIsa() {
#if KELVO_BICUBIC_X86
    static const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
    return ssse3 ? Isa::Ssse3 : Isa::Sse2;
#else
    return Isa::Plain;
#endif
}

// The list always starts with Plain. Sse2 joins on any x86 build, and Ssse3 joins only when the
// processor has it, so the list runs from slowest to fastest.
std::vector<Isa> runnableIsas() {
    std::vector<Isa> isas{Isa::Plain};
    if (bestIsa() != Isa::Plain) isas.push_back(Isa::Sse2);
    if (bestIsa() == Isa::Ssse3) isas.push_back(Isa::Ssse3);
    return isas;
}

// The fallback "?" is reached only by a value outside the three enumerators.
const char* nameOf(Isa isa) {
    switch (isa) {
    case Isa::Plain: return "plain";
    case Isa::Sse2: return "SSE2";
    case Isa::Ssse3: return "SSSE3";
    }
    return "?";
}

namespace {

// Adds the products strictly left to right, ((0 + 1) + 2) + 3, through the index table. This suits
// edge columns, whose taps need not be consecutive source columns.
float edgeSum(const float* src, const AxisTaps& c, std::size_t p) {
    const auto& i = c.index[p];
    const auto& w = c.weightF[p];
    return ((src[i[0]] * w[0] + src[i[1]] * w[1]) + src[i[2]] * w[2]) + src[i[3]] * w[3];
}

// The sum of a column's four products in the order the vector loop adds them.
float interiorSum(const float* src, const AxisTaps& c, std::size_t p) {
    // The interior order is fixed by the vector lanes, and it needs the column's four taps to be
    // the consecutive samples index[p][0] to index[p][0] + 3.
    const float* s = src + c.index[p][0];
    const auto& w = c.weightF[p];
    return (s[0] * w[0] + s[2] * w[2]) + (s[1] * w[1] + s[3] * w[3]);
}

#if KELVO_BICUBIC_X86

// Shuffle masks of the byte moves: 0x80 leaves a byte 0.
using Mask = std::array<std::uint8_t, 16>;

// Picks channel c of 16 pixels out of the 48 bytes in blocks k = 0, 1, 2: output byte o comes from
// byte 3o + c.
constexpr std::array<std::array<Mask, 3>, 3> pickMasks() {
    // Example: channel 1 (green), output byte 6 comes from byte 19, that is block 1, position 3.
    // Blocks 0 and 2 hold 0x80 there, so ORing the three shuffled blocks leaves exactly that byte.
    std::array<std::array<Mask, 3>, 3> m{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t o = 0; o < 16; ++o) {
                const std::size_t from = 3 * o + c;
                m[c][k][o] = from / 16 == k ? static_cast<std::uint8_t>(from % 16) : 0x80;
            }
    return m;
}
// Spreads 16 bytes of channel c over block k of 48 output bytes: output byte 16k + j, if it is
// channel c, comes from byte (16k + j) / 3.
constexpr std::array<std::array<Mask, 3>, 3> spreadMasks() {
    // Example: red (c = 2), block 1, j = 4 gives output byte 20. Since 20 % 3 == 2, it takes byte
    // 6 of the red row, which is pixel 6's red.
    std::array<std::array<Mask, 3>, 3> m{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t j = 0; j < 16; ++j) {
                const std::size_t to = 16 * k + j;
                m[c][k][j] = to % 3 == c ? static_cast<std::uint8_t>(to / 3) : 0x80;
            }
    return m;
}
// Output byte 16k + j of three equal channels comes from byte (16k + j) / 3.
constexpr std::array<Mask, 3> greyMasks() {
    // No byte is zeroed here: all three channels of a pixel copy the same grey byte. For example,
    // k = 2, j = 15 takes byte 47 / 3 = 15.
    std::array<Mask, 3> m{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < 16; ++j)
            m[k][j] = static_cast<std::uint8_t>((16 * k + j) / 3);
    return m;
}
// The masks are built at compile time, so the loops only load them.
constexpr auto kPick = pickMasks();
constexpr auto kSpread = spreadMasks();
constexpr auto kGrey = greyMasks();

__m128i load(const Mask& m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data())); }

// Each step turns 16 pixels (48 bytes) into 16 floats, and no byte past pixel n is read. The
// function returns how many pixels it did, a multiple of 16 no greater than n, and the caller
// converts the rest.
KELVO_TARGET_SSSE3 std::size_t channelRowSsse3(const std::uint8_t* bgr, std::size_t n, std::size_t channel,
                                               float* out) {
    const __m128i m0 = load(kPick[channel][0]);
    const __m128i m1 = load(kPick[channel][1]);
    const __m128i m2 = load(kPick[channel][2]);
    const __m128i zero = _mm_setzero_si128();
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const std::uint8_t* p = bgr + 3 * x;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m0);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), m1);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), m2);
        const __m128i v = _mm_or_si128(_mm_or_si128(a, b), c);
        // Zero-extension widens each byte in two steps, first to 16 bits and then to 32, before
        // the exact int-to-float conversion of values 0 to 255. lo holds pixels 0 to 7 and hi
        // holds pixels 8 to 15.
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        _mm_storeu_ps(out + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(out + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(out + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(out + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    return x;
}

// Reads 16 grey bytes and writes 48 per step. Like channelRowSsse3, it returns the whole groups it
// did and leaves the tail to its caller.
KELVO_TARGET_SSSE3 std::size_t expandGreySsse3(const std::uint8_t* grey, std::size_t n, std::uint8_t* bgr) {
    const __m128i m0 = load(kGrey[0]);
    const __m128i m1 = load(kGrey[1]);
    const __m128i m2 = load(kGrey[2]);
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
        std::uint8_t* p = bgr + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(g, m0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(g, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(g, m2));
    }
    return x;
}

// Each of the three 16-byte output blocks is the OR of one shuffle from each channel row. The
// spread masks zero every byte that belongs to another channel.
KELVO_TARGET_SSSE3 std::size_t interleaveSsse3(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                                               std::size_t n, std::uint8_t* bgr) {
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        std::uint8_t* p = bgr + 3 * x;
        for (std::size_t k = 0; k < 3; ++k) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(vb, load(kSpread[0][k])),
                                                        _mm_shuffle_epi8(vg, load(kSpread[1][k]))),
                                           _mm_shuffle_epi8(vr, load(kSpread[2][k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), v);
        }
    }
    return x;
}

#endif

} // namespace

// Only Ssse3 takes the shuffle path. Sse2 and Plain use the scalar loop, which also converts the
// tail left by the vector code.
void channelRow(Isa isa, const std::uint8_t* bgr, std::size_t n, std::size_t channel, float* out) {
    std::size_t x = 0;
#if KELVO_BICUBIC_X86
    if (isa == Isa::Ssse3) x = channelRowSsse3(bgr, n, channel, out);
#else
    (void)isa;
#endif
    for (; x < n; ++x)
        out[x] = static_cast<float>(bgr[3 * x + channel]);
}

// Fills four regions in order: edge columns [0, interiorBegin), interior columns [interiorBegin,
// interiorEnd), edge columns up to size, then zero padding up to width. width must be at least
// size.
void alongColumns(Isa isa, const float* src, const AxisTaps& c, float* out, std::size_t width) {
    const std::size_t begin = static_cast<std::size_t>(c.interiorBegin);
    const std::size_t end = static_cast<std::size_t>(c.interiorEnd);
    const std::size_t w = static_cast<std::size_t>(c.size);
    for (std::size_t p = 0; p < begin; ++p)
        out[p] = edgeSum(src, c, p);
    std::size_t p = begin;
#if KELVO_BICUBIC_X86
    // Sse2 and Ssse3 share this loop. Interior columns left over, when fewer than four remain, go
    // through interiorSum, whose order matches the lanes, so the bits do not depend on where the
    // loop stopped.
    if (isa != Isa::Plain) {
        // Four columns at once: each column's four consecutive samples times its four weights,
        // then each column's products added up in its own lane, (0 + 2) + (1 + 3) as interiorSum.
        for (; p + 4 <= end; p += 4) {
            const __m128 m0 = _mm_mul_ps(_mm_loadu_ps(src + c.index[p][0]), _mm_loadu_ps(c.weightF[p].data()));
            const __m128 m1 =
                _mm_mul_ps(_mm_loadu_ps(src + c.index[p + 1][0]), _mm_loadu_ps(c.weightF[p + 1].data()));
            const __m128 m2 =
                _mm_mul_ps(_mm_loadu_ps(src + c.index[p + 2][0]), _mm_loadu_ps(c.weightF[p + 2].data()));
            const __m128 m3 =
                _mm_mul_ps(_mm_loadu_ps(src + c.index[p + 3][0]), _mm_loadu_ps(c.weightF[p + 3].data()));
            // t0 = [m0.0 + m0.2, m1.0 + m1.2, m0.1 + m0.3, m1.1 + m1.3], t1 likewise for m2, m3.
            const __m128 t0 = _mm_add_ps(_mm_unpacklo_ps(m0, m1), _mm_unpackhi_ps(m0, m1));
            const __m128 t1 = _mm_add_ps(_mm_unpacklo_ps(m2, m3), _mm_unpackhi_ps(m2, m3));
            // movelh(t0, t1) gives the four (0 + 2) sums and movehl(t1, t0) gives the four (1 + 3)
            // sums, so each lane ends with (0 + 2) + (1 + 3) for its column.
            _mm_storeu_ps(out + p, _mm_add_ps(_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0)));
        }
    }
#else
    (void)isa;
#endif
    for (; p < end; ++p)
        out[p] = interiorSum(src, c, p);
    for (; p < w; ++p)
        out[p] = edgeSum(src, c, p);
    for (; p < width; ++p)
        out[p] = 0.0f;
}

// Both paths read weights[0] unconditionally, so taps must be at least 1. The vector loop has no
// tail, so width must be a multiple of 4, which padded rows always are. Each term is one product
// and then one add, in tap order, in every variant.
void downRows(Isa isa, const float* const* rows, const float* weights, int taps, float* sum, std::size_t width) {
#if KELVO_BICUBIC_X86
    if (isa != Isa::Plain) {
        for (std::size_t p = 0; p < width; p += 4) {
            __m128 acc = _mm_mul_ps(_mm_set1_ps(weights[0]), _mm_loadu_ps(rows[0] + p));
            for (int t = 1; t < taps; ++t)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(weights[t]), _mm_loadu_ps(rows[t] + p)));
            _mm_storeu_ps(sum + p, acc);
        }
        return;
    }
#else
    (void)isa;
#endif
    for (std::size_t p = 0; p < width; ++p) {
        float acc = weights[0] * rows[0][p];
        for (int t = 1; t < taps; ++t)
            acc = acc + weights[t] * rows[t][p];
        sum[p] = acc;
    }
}

// The vector loop works in whole groups of kGroup columns. Saturating packs, int32 to int16 to
// unsigned byte, clip below 0 to 0 and above 255 to 255, just as the scalar branch does. Example
// with margin 1/256: a sum of 3.499 rounds to 3 with off 0.499 > 0.49609375, so its column is
// listed if inexact; a sum of 3.2 is decided.
std::size_t roundRow(Isa isa, const float* sum, const std::int32_t* inexact, float margin, std::uint8_t* bytes,
                     std::uint32_t* unsure, std::size_t width) {
    std::size_t count = 0;
#if KELVO_BICUBIC_X86
    if (isa != Isa::Plain) {
        // Clearing the sign bit makes the AND an absolute value.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 limit = _mm_set1_ps(0.5f - margin);
        for (std::size_t p = 0; p < width; p += kGroup) {
            __m128i r[4];
            __m128i far[4];
            for (std::size_t k = 0; k < 4; ++k) {
                const __m128 s = _mm_loadu_ps(sum + p + 4 * k);
                r[k] = _mm_cvtps_epi32(s); // to nearest, halves to even
                const __m128 off = _mm_and_ps(_mm_sub_ps(s, _mm_cvtepi32_ps(r[k])), magnitude);
                // inexact holds -1 or 0 per column, so the AND keeps the compare's all-ones lane
                // only where the column may differ from the double chain.
                far[k] = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(off, limit)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(inexact + p + 4 * k)));
            }
            const __m128i b = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + p), b);
            unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_packs_epi32(far[0], far[1]), _mm_packs_epi32(far[2], far[3]))));
            // Clears the lowest set bit each turn, so unsure comes out in ascending order. For
            // example, bits 0b1010 at p = 32 lists 33 and then 35.
            while (bits != 0) {
                unsure[count++] = static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(__builtin_ctz(bits));
                bits &= bits - 1;
            }
        }
        return count;
    }
#else
    (void)isa;
#endif
    for (std::size_t p = 0; p < width; ++p) {
        // std::nearbyint, like the vector conversion, follows the current rounding mode, which
        // resizeWith sets to nearest.
        const float r = std::nearbyint(sum[p]);
        bytes[p] = r > 255.0f ? 255 : (r < 0.0f ? 0 : static_cast<std::uint8_t>(r));
        if (inexact[p] != 0 && std::fabs(sum[p] - r) > 0.5f - margin) unsure[count++] = static_cast<std::uint32_t>(p);
    }
    return count;
}

// Only Ssse3 uses shuffles, and the scalar loop writes the remaining pixels, three equal bytes
// each.
void expandGrey(Isa isa, const std::uint8_t* grey, std::size_t n, std::uint8_t* bgr) {
    std::size_t x = 0;
#if KELVO_BICUBIC_X86
    if (isa == Isa::Ssse3) x = expandGreySsse3(grey, n, bgr);
#else
    (void)isa;
#endif
    for (; x < n; ++x)
        bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = grey[x];
}

// Writes each pixel as blue, green, red bytes. The SSSE3 part does whole groups of 16 pixels, and
// the loop below finishes the rest.
void interleave(Isa isa, const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r, std::size_t n,
                std::uint8_t* bgr) {
    std::size_t x = 0;
#if KELVO_BICUBIC_X86
    if (isa == Isa::Ssse3) x = interleaveSsse3(b, g, r, n, bgr);
#else
    (void)isa;
#endif
    for (; x < n; ++x) {
        bgr[3 * x] = b[x];
        bgr[3 * x + 1] = g[x];
        bgr[3 * x + 2] = r[x];
    }
}

} // namespace kelvo::bicubic
