// A raw cine with any field of view and depth range through the frame steps: the frame width,
// the averaging of neighbouring frames, the grey picture of a frame, the finished video frame,
// and (when the input asks) eksportujKlatki on a small raw file in a scratch folder.
//
// Input: field of view and depth range (4 bytes each, any 32-bit value: the callers hold them
// as such), a flags byte (bit 0 mirrored, bit 1 run the file export, bit 2 break after the first
// frame), the export's raw frame count (byte, 0..3) and its extra partial bytes (16-bit word),
// then the raw bytes. Whole frames are made by repeating the raw bytes, so that inputs stay small.
#include "FuzzInput.h"

#include "cine/CineFrames.h"
#include "cine/FrameExport.h"
#include "imaging/BmpFile.h"

#include <fstream>
#include <stdexcept>

using namespace kelvo;

namespace {

// Widths up to this are rendered; wider ones (to 4096) run the same code on more pixels, which
// costs executions without adding paths.
constexpr std::int64_t kRenderedWidthCap = 1024;
constexpr std::int64_t kExportWidthCap = 256;

template <typename F>
bool throwsInvalidArgument(F f) {
    try {
        f();
    } catch (const std::invalid_argument&) {
        return true;
    }
    return false;
}

std::vector<std::uint8_t> tiled(std::span<const std::uint8_t> bytes, std::size_t size, std::size_t from = 0) {
    std::vector<std::uint8_t> out(size, 0);
    if (!bytes.empty())
        for (std::size_t i = 0; i < size; ++i) out[i] = bytes[(from + i) % bytes.size()];
    return out;
}

void checkWidth(std::int32_t pole, std::int32_t zakres, std::optional<std::int64_t> width) {
    if (zakres < 1) {
        FUZZ_CHECK(!width);
        return;
    }
    FUZZ_CHECK(width.has_value());
    FUZZ_CHECK(*width % 4 == 0);
    // Rounded to the nearest, then moved by at most 2: within 2.5 of pole x 288 / zakres.
    __extension__ using i128 = __int128;
    const i128 diff = static_cast<i128>(*width) * zakres - static_cast<i128>(pole) * kCineFrameHeight;
    FUZZ_CHECK(2 * (diff < 0 ? -diff : diff) <= 5 * static_cast<i128>(zakres));
}

void checkMean(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    std::vector<std::uint8_t> out(a.size());
    usrednijKlatki(a, b, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned sum = unsigned{a[i]} + unsigned{b[i]};
        const unsigned want = sum % 2 == 0 ? sum / 2 : (sum / 2) % 2 == 0 ? sum / 2 : sum / 2 + 1;
        FUZZ_CHECK(out[i] == want);
    }
}

void checkGreyPicture(std::span<const std::uint8_t> frame, bool mirrored) {
    const Bitmap24 grey = klatkaDoBitmapy(frame, mirrored);
    FUZZ_CHECK(grey.width() == kCineShownLines && grey.height() == kCineShownDepths);
    for (int y = 0; y < kCineShownDepths; ++y)
        for (int c = 0; c < kCineShownLines; ++c) {
            const std::uint8_t v = frame[static_cast<std::size_t>(c) * kCineDepthSamples + static_cast<std::size_t>(y)];
            FUZZ_CHECK((grey.at(mirrored ? kCineShownLines - 1 - c : c, y) == TRGBStr{v, v, v}));
        }
}

void checkExport(std::span<const std::uint8_t> raw, int frames, std::size_t partial, bool mirrored, bool breakAfterFirst,
                 int width) {
    const auto& folder = fuzz::scratchFolder("cine");
    const auto rawFile = folder / "cine.bin";
    const auto tmp = folder / "tmp";
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    std::filesystem::create_directories(tmp);
    {
        const auto bytes = tiled(raw, static_cast<std::size_t>(frames) * kCineFrameBytes + partial);
        std::ofstream f(rawFile, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    int statuses = 0, messages = 0;
    FrameExportHooks hooks;
    hooks.status = [&](const std::string& text) { FUZZ_CHECK(text == frameStatus(statuses++, frames)); };
    hooks.processMessages = [&] { ++messages; };
    if (breakAfterFirst) hooks.breakRequested = [] { return true; };

    const FrameExport result = eksportujKlatki(rawFile, tmp, mirrored, width, hooks);
    FUZZ_CHECK(result.rawFrames == frames);
    const int expected = frames < 2 ? 0 : breakAfterFirst ? 1 : frames - 1;
    FUZZ_CHECK(result.written == expected && statuses == expected && messages == expected);
    FUZZ_CHECK(result.broken == (breakAfterFirst && frames >= 2));
    for (int k = 0; k < expected; ++k) {
        const Bitmap24 frame = loadBmp(frameFile(tmp, k));
        FUZZ_CHECK(frame.width() == width && frame.height() == kCineFrameHeight);
    }
    FUZZ_CHECK(!std::filesystem::exists(frameFile(tmp, expected)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const std::int32_t pole = in.i32();
    const std::int32_t zakres = in.i32();
    const std::uint8_t flags = in.u8();
    const int frames = in.u8() % 4;
    const std::size_t partial = in.u16() % kCineFrameBytes;
    const auto raw = in.rest();
    const bool mirrored = (flags & 1u) != 0;

    const std::optional<std::int64_t> width = szerokoscKlatki(pole, zakres);
    checkWidth(pole, zakres, width);

    // Averaging: two halves of the raw bytes, refused when their sizes differ.
    const auto a = raw.subspan(0, raw.size() / 2);
    const auto b = raw.subspan(raw.size() / 2);
    if (a.size() == b.size()) checkMean(a, b);
    else FUZZ_CHECK(throwsInvalidArgument([&] {
        std::vector<std::uint8_t> out(a.size());
        usrednijKlatki(a, b, out);
    }));

    // A frame that is not 131,072 bytes is refused; a whole one is laid out sample for sample.
    if (raw.size() != kCineFrameBytes) FUZZ_CHECK(throwsInvalidArgument([&] { (void)klatkaDoBitmapy(raw, mirrored); }));
    const auto first = tiled(raw, kCineFrameBytes);
    const auto second = tiled(raw, kCineFrameBytes, raw.size() / 3);
    std::vector<std::uint8_t> mean(kCineFrameBytes);
    usrednijKlatki(first, second, mean);
    checkGreyPicture(mean, mirrored);

    if (!width || !szerokoscDozwolona(*width)) {
        const int asked = width ? static_cast<int>(std::clamp<std::int64_t>(*width, -1, 1 << 30)) : 0;
        FUZZ_CHECK(throwsInvalidArgument([&] { (void)klatkaCine(mean, mirrored, asked); }));
        return 0;
    }
    if (*width <= kRenderedWidthCap) {
        const Bitmap24 frame = klatkaCine(mean, mirrored, static_cast<int>(*width));
        FUZZ_CHECK(frame.width() == *width && frame.height() == kCineFrameHeight);
    }
    if ((flags & 2u) != 0 && *width <= kExportWidthCap)
        checkExport(raw, frames, partial, mirrored, (flags & 4u) != 0, static_cast<int>(*width));
    return 0;
}
