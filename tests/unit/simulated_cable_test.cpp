// The simulated scanner's cable: pulled out at a moment of its clock or after a number of
// blocks, plugged back in after a pause, and what the in-process route makes of it (the scanner
// is not found while it is out, a port opened before stays dead, a new one works, and the
// polling watch reports the cable going).
#include "base/Clock.h"
#include "device/sim/SimulatorBackend.h"
#include "simulator/Card.h"
#include "simulator/Scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace kelvo {
namespace {

using sim::kSector;

TBuffer_512B block(std::initializer_list<std::uint8_t> head) {
    TBuffer_512B b;
    b.fill(0xFF);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

const TBuffer_512B kTrailer = block({});
const TBuffer_512B kSwitchOn = block({0xFE, 0x01, 0x38, 0x01});
const TBuffer_512B kMagicQuery = block({0xFE, 0x01, 0x38, 0x01, 0x39, 51});

sim::Card cardWith(const std::function<void(sim::ScannerFaults&)>& change) {
    sim::Card card;
    card.faults.staleSectors = 0;
    card.faults.bytesPerSecond = 0;
    change(card.faults);
    return card;
}

// Switch-on, then the magic number through `port`; the word it answered, or nothing.
std::optional<unsigned> magicThrough(UsbPort& port, VirtualClock& clock) {
    if (!port.writeBlock(kSwitchOn) || !port.writeBlock(kTrailer)) return std::nullopt;
    std::array<std::uint8_t, kSector> reply{};
    if (!port.armRead(reply)) return std::nullopt;
    if (!port.writeBlock(kMagicQuery) || !port.writeBlock(kTrailer)) {
        port.cancelRead();
        return std::nullopt;
    }
    clock.advance(Millis{5});
    if (port.waitRead(Millis{256}).status != ReadStatus::Completed) return std::nullopt;
    return reply[2] | (reply[3] << 8);
}

TEST(SimulatedCable, GoesAtItsMomentAndComesBackAsANewDeviceAfterItsPause) {
    VirtualClock clock;
    clock.advance(Millis{40}); // the moments count from the scanner's start, not the clock's
    sim::Scanner scanner(cardWith([](auto& f) {
                             f.unpluggedAt = Millis{1000};
                             f.pluggedBackAfter = Millis{2500};
                         }),
                         clock);
    SimulatorBackend backend(scanner, clock);
    std::string path;
    ASSERT_TRUE(backend.findDevice(path, 0));
    auto before = backend.openDevice(path);
    EXPECT_EQ(magicThrough(*before, clock), 7181u);
    // A reply on its way when the cable goes is lost with it.
    ASSERT_TRUE(before->writeBlock(kMagicQuery) && before->writeBlock(kTrailer));
    EXPECT_GT(scanner.pendingBytes(), 0u);

    clock.sleepUntil(Millis{40 + 999});
    EXPECT_TRUE(scanner.linkUp());
    clock.advance(Millis{1});
    EXPECT_FALSE(scanner.linkUp());
    EXPECT_EQ(scanner.pendingBytes(), 0u);
    EXPECT_TRUE(before->deviceGone());
    EXPECT_FALSE(before->writeBlock(kTrailer));
    path = "untouched";
    EXPECT_FALSE(backend.findDevice(path, 0));
    EXPECT_EQ(path, "untouched");
    EXPECT_THROW(backend.openDevice("sim:scanner"), UsbOpenError);

    clock.sleepUntil(Millis{40 + 1000 + 2499});
    EXPECT_FALSE(backend.findDevice(path, 0));
    clock.advance(Millis{1});
    ASSERT_TRUE(backend.findDevice(path, 0));
    EXPECT_EQ(scanner.plugging(), 2u);
    EXPECT_FALSE(scanner.usbMode()); // powered up afresh: waiting for its switch-on
    // The port of the first plugging stays dead; the scanner has to be opened anew.
    EXPECT_TRUE(before->deviceGone());
    EXPECT_FALSE(before->writeBlock(kSwitchOn));
    std::array<std::uint8_t, kSector> buffer{};
    EXPECT_FALSE(before->armRead(buffer));
    auto after = backend.openDevice(path);
    EXPECT_FALSE(after->deviceGone());
    EXPECT_EQ(magicThrough(*after, clock), 7181u);

    // Once back, it stays.
    clock.advance(Millis{600000});
    EXPECT_TRUE(scanner.linkUp());
    const auto fired = scanner.firedFaults();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].at, Millis{1040});
    EXPECT_EQ(fired[0].what, "unplugged at 1000 ms");
    EXPECT_EQ(fired[1].at, Millis{3540});
    EXPECT_EQ(fired[1].what, "plugged back in at 3540 ms");
    EXPECT_TRUE(scanner.protocolErrors().empty());
}

TEST(SimulatedCable, LostAfterItsBlocksComesBackOnceAndThenStays) {
    VirtualClock clock;
    sim::Scanner scanner(cardWith([](auto& f) {
                             f.linkLostAfterBlocks = 4;
                             f.pluggedBackAfter = Millis{300};
                         }),
                         clock);
    SimulatorBackend backend(scanner, clock);
    auto port = backend.openDevice("sim:scanner");
    EXPECT_EQ(magicThrough(*port, clock), std::nullopt); // the cable goes with the query's trailer
    EXPECT_TRUE(port->deviceGone());
    const Millis lost = scanner.firedFaults().at(0).at;
    clock.sleepUntil(lost + Millis{299});
    EXPECT_FALSE(scanner.linkUp());
    clock.advance(Millis{1});
    EXPECT_TRUE(scanner.linkUp());
    auto again = backend.openDevice("sim:scanner");
    for (int run = 0; run < 3; ++run) EXPECT_EQ(magicThrough(*again, clock), 7181u) << run; // far beyond 4 blocks
    EXPECT_EQ(scanner.firedFaults().size(), 2u);
}

TEST(SimulatedCable, OutFromTheStartUntilPluggedIn) {
    VirtualClock clock;
    sim::Scanner scanner(cardWith([](auto& f) {
                             f.unpluggedAt = Millis{0};
                             f.pluggedBackAfter = Millis{2500};
                         }),
                         clock);
    SimulatorBackend backend(scanner, clock);
    std::string path;
    EXPECT_FALSE(backend.findDevice(path, 0));
    clock.advance(Millis{2499});
    EXPECT_FALSE(backend.findDevice(path, 0));
    clock.advance(Millis{1});
    EXPECT_TRUE(backend.findDevice(path, 0));
    auto port = backend.openDevice(path);
    EXPECT_EQ(magicThrough(*port, clock), 7181u);
}

TEST(SimulatedCable, TheRoutesWatchReportsEachTimeTheCableGoes) {
    VirtualClock clock;
    sim::Scanner scanner(cardWith([](auto&) {}), clock);
    SimulatorBackend backend(scanner, clock);
    std::atomic<int> removals{0};
    auto watch = backend.watchRemovals([&] { ++removals; });
    ASSERT_NE(watch, nullptr);
    auto waitFor = [&](int count) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (removals.load() < count && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return removals.load();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(removals.load(), 0); // nothing while it stays
    scanner.unplug();
    EXPECT_EQ(waitFor(1), 1);
    scanner.replug();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(removals.load(), 1); // a scanner coming is no removal
    scanner.unplug();
    EXPECT_EQ(waitFor(2), 2);
    watch.reset();
    scanner.replug();
    scanner.unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(removals.load(), 2); // a watch that is gone reports nothing
}

} // namespace
} // namespace kelvo
