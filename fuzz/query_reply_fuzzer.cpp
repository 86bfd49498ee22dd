// The scanner's replies to the six device queries and to a catalogue read, through the real
// transfer object: a scripted route hands the fuzz bytes over as each reply, on a virtual clock
// so that the protocol's pauses cost nothing.
//
// Input, seven times (magic number, svn version, version, field of view, image max, cine max,
// cine catalogue): a control byte (bits 0-1 how the read ends: 0, 3 completed, 1 timed out,
// 2 failed; bit 2 the command block cannot be written; bit 3 the read cannot be armed), then the
// reply as a run with a 16-bit length. The catalogue read takes its record count (1..16) from
// one more byte before its control byte.
#include "FuzzInput.h"

#include "base/Clock.h"
#include "device/UsbLibrary.h"
#include "items/CatalogueCopy.h"
#include "items/OpisRecord.h"
#include "transmission/Transmisja.h"

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kelvo;

namespace {

struct ScriptedReply {
    ReadStatus status = ReadStatus::Completed;
    bool writeFails = false;
    bool armFails = false;
    std::vector<std::uint8_t> bytes;
};

ScriptedReply readReply(fuzz::FuzzInput& in) {
    const std::uint8_t control = in.u8();
    ScriptedReply r;
    switch (control & 3u) {
    case 1: r.status = ReadStatus::TimedOut; break;
    case 2: r.status = ReadStatus::Failed; break;
    default: r.status = ReadStatus::Completed; break;
    }
    r.writeFails = (control & 4u) != 0;
    r.armFails = (control & 8u) != 0;
    const auto bytes = in.run(true);
    r.bytes.assign(bytes.begin(), bytes.end());
    return r;
}

// A route that answers each armed read with the next scripted reply, and checks that it is
// used as every route must be: one read armed at a time, waited for or cancelled.
class ScriptedPort final : public UsbPort {
public:
    ScriptedPort(Clock& clock, const ScriptedReply& reply) : clock_(clock), reply_(reply) {}

    bool writeBlock(std::span<const std::uint8_t, kBlockSize>) override { return !reply_.writeFails; }
    bool armRead(std::span<std::uint8_t> buffer) override {
        FUZZ_CHECK(!armed_);
        if (reply_.armFails) return false;
        buffer_ = buffer;
        armed_ = true;
        return true;
    }
    ReadResult waitRead(std::optional<Millis> limit) override {
        FUZZ_CHECK(armed_);
        armed_ = false;
        ++waits_;
        const std::size_t n = std::min(reply_.bytes.size(), buffer_.size());
        std::copy_n(reply_.bytes.begin(), n, buffer_.begin());
        if (reply_.status == ReadStatus::TimedOut && limit) clock_.sleepFor(*limit);
        return {reply_.status, n};
    }
    void cancelRead() override { armed_ = false; }
    bool setTransferSize(const SET_TRANSFER_SIZE_INFO&) override { return true; }

    bool armed() const { return armed_; }
    int waits() const { return waits_; }

private:
    Clock& clock_;
    const ScriptedReply& reply_;
    std::span<std::uint8_t> buffer_;
    bool armed_ = false;
    int waits_ = 0;
};

// One query answered with `reply`: true only for a read that completed with the words it
// carries, and then the words are those of the reply; otherwise the outputs stay as they were.
template <std::size_t N, typename Query>
void checkQuery(fuzz::FuzzInput& in, Query query) {
    const ScriptedReply reply = readReply(in);
    VirtualClock clock;
    TUSB_Device device(clock);
    device.aHandle = std::make_unique<ScriptedPort>(clock, reply);
    auto& port = static_cast<ScriptedPort&>(*device.aHandle);
    TQX27R_Transmisja t(device);

    constexpr std::int32_t kUntouched = -12345;
    std::array<std::int32_t, N> out;
    out.fill(kUntouched);
    const bool ok = query(t, out);

    const bool expected = !reply.armFails && !reply.writeFails && reply.status == ReadStatus::Completed &&
                          std::min<std::size_t>(reply.bytes.size(), kQueryReplyBytes) >= 2 + 2 * N;
    FUZZ_CHECK(ok == expected);
    FUZZ_CHECK(!port.armed());
    FUZZ_CHECK(t.buffer().size() == kQueryReplyBytes);
    for (std::size_t i = 0; i < N; ++i) {
        if (ok) {
            const auto at = 2 + 2 * i;
            FUZZ_CHECK(out[i] == (reply.bytes[at] | (reply.bytes[at + 1] << 8)));
        } else {
            FUZZ_CHECK(out[i] == kUntouched);
        }
    }
    // Whatever happened, the 500 ms pause follows.
    FUZZ_CHECK(clock.now() >= Millis{500});
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The cine catalogue: read only when all its records arrived; the entries come from them, and
// the copy on disk holds exactly those bytes.
void checkCatalogue(fuzz::FuzzInput& in) {
    const std::int32_t p_ilosc = 1 + in.u8() % 16;
    const ScriptedReply reply = readReply(in);
    VirtualClock clock;
    TUSB_Device device(clock);
    device.aHandle = std::make_unique<ScriptedPort>(clock, reply);
    TQX27R_Transmisja t(device);
    t.a_folder = fuzz::scratchFolder("query");
    const auto copy = fuzz::scratchFolder("query") / "tmp" / kCineCatalogueFile;
    std::error_code ec;
    std::filesystem::remove(copy, ec);

    const bool ok = t.Daj_cine_opisy(p_ilosc);
    const std::size_t length = static_cast<std::size_t>(p_ilosc) * kOpisRecordBytes;
    // A reply that ends before its count x 512 bytes is a failed read, as one that never came.
    const bool expected = !reply.armFails && !reply.writeFails && reply.status == ReadStatus::Completed &&
                          reply.bytes.size() >= length;
    FUZZ_CHECK(ok == expected);
    const std::size_t arrived = expected ? length : 0;
    if (ok) {
        const std::vector<std::uint8_t> onDisk = readFile(copy);
        FUZZ_CHECK(onDisk.size() == arrived && std::equal(onDisk.begin(), onDisk.end(), reply.bytes.begin()));
    }
    t.Create_image_list(p_ilosc);
    const auto fromBytes = decodeCatalogue(std::span<const std::uint8_t>(reply.bytes.data(), arrived), p_ilosc);
    if (ok) {
        FUZZ_CHECK(t.a_image_list.size() == fromBytes.size());
        for (std::size_t i = 0; i < fromBytes.size(); ++i) {
            FUZZ_CHECK(t.a_image_list[i]->ID == fromBytes[i].ID);
            FUZZ_CHECK(t.a_image_list[i]->CF_RFID == fromBytes[i].CF_RFID);
        }
    }
    for (const auto& entry : t.a_image_list) FUZZ_CHECK(entry->ID >= 0 && entry->ID < p_ilosc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    checkQuery<1>(in, [](TQX27R_Transmisja& t, auto& o) { return t.Daj_magic_number(o[0]); });
    checkQuery<1>(in, [](TQX27R_Transmisja& t, auto& o) { return t.Daj_svn_version(o[0]); });
    checkQuery<3>(in, [](TQX27R_Transmisja& t, auto& o) { return t.Daj_version(o[0], o[1], o[2]); });
    checkQuery<1>(in, [](TQX27R_Transmisja& t, auto& o) { return t.Daj_pole_widzenia(o[0]); });
    checkQuery<1>(in, [](TQX27R_Transmisja& t, auto& o) { return t.Daj_image_max(o[0]); });
    checkQuery<1>(in, [](TQX27R_Transmisja& t, auto& o) { return t.Daj_cine_max(o[0]); });
    checkCatalogue(in);
    return 0;
}
