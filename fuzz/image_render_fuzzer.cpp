// A raw picture with any header through the whole rendering: the header as a 512-byte record
// through decodeOpisRecord, the raw bytes into renderImage.
//
// Input: options (bit 0 "RFID.ini" present, bits 1-2 code page), a mode byte (bit 0: repeat the
// raw bytes to the 131,072 of a picture, so that the fuzzer can steer a whole picture with a few
// bytes; otherwise the raw part goes in at the size it has), the item's ID (4 bytes), the
// 512-byte record (zero-filled when short), then the raw part.
#include "FuzzInput.h"

#include "items/OpisRecord.h"
#include "render/ImageRenderer.h"

#include <array>
#include <stdexcept>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const std::uint8_t options = in.u8();
    const std::uint8_t mode = in.u8();
    const std::int32_t id = in.i32();
    std::array<std::uint8_t, kOpisRecordBytes> record{};
    const auto header = in.take(kOpisRecordBytes);
    std::copy(header.begin(), header.end(), record.begin());
    const TImageData image = decodeOpisRecord(record, id);
    const auto rawPart = in.rest();

    std::vector<std::uint8_t> raw;
    if ((mode & 1u) != 0) {
        raw.resize(kRawImageBytes, 0);
        for (std::size_t i = 0; i < raw.size() && !rawPart.empty(); ++i) raw[i] = rawPart[i % rawPart.size()];
    } else {
        raw.assign(rawPart.begin(), rawPart.end());
    }

    RenderOptions render;
    render.rfidHook = (options & 1u) != 0;
    constexpr std::array kPages{CodePage::Windows1250, CodePage::Windows1252, CodePage::Iso8859_1, CodePage::Windows1250};
    render.codePage = kPages[(options >> 1) & 3u];

    if (raw.size() != kRawImageBytes) {
        bool refused = false;
        try {
            (void)renderImage(raw, image, render);
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return 0;
    }

    // The raw picture: sample c of line x at (x, 255 - c), samples 254 and 255 black.
    const Bitmap24 rawPic = rawPicture(raw);
    FUZZ_CHECK(rawPic.width() == kImageWidth && rawPic.height() == kRawPictureHeight);
    for (int x = 0; x < kImageWidth; ++x) {
        for (int c = 0; c < kRawSamples; ++c) {
            const std::uint8_t v = c >= kRawSamples - 2 ? 0 : raw[static_cast<std::size_t>(x) * kRawSamples + static_cast<std::size_t>(c)];
            FUZZ_CHECK((rawPic.at(x, kRawPictureHeight - 1 - c) == TRGBStr{v, v, v}));
        }
    }

    const Bitmap24 out = renderImage(raw, image, render);
    FUZZ_CHECK(out.width() == kImageWidth && out.height() == kOutputHeight);
    return 0;
}
