// The libusb route driven through libusb itself against the simulated scanner, the device
// emulated at the usbfs level by umockdev (see UsbfsBed.h). Runs under umockdev-wrapper.
#include "device/UsbLibrary.h"
#include "device/libusb/LibusbBackend.h"
#include "libusb/PatternCard.h"
#include "transmission/Transmisja.h"
#include "libusb/UsbfsBed.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

namespace kelvo {
namespace {

using test::DeviceDescription;
using test::EmulatedDevice;
using test::firstMismatch;
using test::ScannerEnd;
using test::smallCard;
using test::UsbfsBed;

// ---------------------------------------------------------------------------------------------
// Command blocks, by hand.

TBuffer_512B filled() {
    // Every byte is 0xFF. The tests send this block as the trailer after each command, and
    // blocksOut shows it arriving as 512 bytes of 0xFF.
    TBuffer_512B b;
    b.fill(0xFF);
    return b;
}

// Only the first four bytes change from the all-0xFF block. commandBlock and wordCommandBlock
// build on this block, so every command they make starts with these same four bytes.
TBuffer_512B switchOnBlock() {
    TBuffer_512B b = filled();
    b[0] = 0xFE, b[1] = 0x01, b[2] = 0x38, b[3] = 0x01;
    return b;
}

// Puts 0x39 and the code at bytes 4 and 5 and leaves every byte from 6 on at 0xFF; AQueryExchange
// checks this for byte 6.
TBuffer_512B commandBlock(std::uint8_t code) {
    TBuffer_512B b = switchOnBlock();
    b[4] = 0x39, b[5] = code;
    return b;
}

// The word goes low byte first, each half after its own marker. For word 0x0102, byte 7 holds 0x02
// and byte 9 holds 0x01. For 255, byte 7 is 0xFF and byte 9 is 0x00.
TBuffer_512B wordCommandBlock(std::uint8_t code, std::uint16_t word) {
    TBuffer_512B b = commandBlock(code);
    b[6] = 0x3A, b[7] = static_cast<std::uint8_t>(word & 0xFF), b[8] = 0x3B,
    b[9] = static_cast<std::uint8_t>(word >> 8);
    return b;
}

// Reads a little-endian 16-bit value at offset at, so the caller must leave two bytes there. For
// example, bytes 0x0D then 0x1C give 0x1C0D, which is 7181.
std::uint16_t word(std::span<const std::uint8_t> reply, std::size_t at) {
    return static_cast<std::uint16_t>(reply[at] | (reply[at + 1] << 8));
}

// ---------------------------------------------------------------------------------------------

class LibusbRoute : public ::testing::Test {
protected:
    // A wall clock paces both the simulated scanner and its usbfs end, so latencies and read
    // limits in these tests are real elapsed time.
    RealClock clock;
    // The tests change how the scanner behaves through faults() and setFaults. Some do this before
    // the device is added, some in the middle of a test.
    sim::Scanner scanner{smallCard(), clock};
    // addDevice receives a pointer to this end. That is how the emulated device's transfers reach
    // the simulated scanner.
    ScannerEnd end{scanner, clock};
    UsbfsBed bed;
    // Built on first use by route() and destroyed in TearDown after the port.
    std::unique_ptr<LibusbBackend> backend;
    // Holds the port from the last open(). Tests may move it out, swap it or replace it.
    std::unique_ptr<UsbPort> port;

    // The root hub and the scanner at usb:001:002 (bus 1, port 1).
    EmulatedDevice* addScanner(const DeviceDescription& description = {}) {
        // The bus-1 root hub is added before the device. Every test that adds a device here adds
        // its hub first.
        bed.addRootHub(1);
        // Bus 1, port 1, address 2, which findDevice reports as usb:001:002. A default
        // DeviceDescription carries ids that the default UsbId matches.
        return bed.addDevice(1, 1, 2, description, &end);
    }

    LibusbBackend& route() {
        // Creating the backend lazily lets a test first fill the bed and set scanner faults.
        // UsbId{} selects the default ids, 04b4:8613 according to the udev hint test.
        if (!backend) backend = std::make_unique<LibusbBackend>(clock, UsbId{});
        return *backend;
    }

    // EXPECT rather than ASSERT lets a failed find go on to openDevice with an empty path, which
    // throws UsbOpenError (see AGoneDeviceSaysSo) and ends the test.
    UsbPort& open() {
        std::string path;
        EXPECT_TRUE(route().findDevice(path, 0));
        port = route().openDevice(path);
        return *port;
    }

    // Each block is followed, after a 10 ms pause, by an all-0xFF trailer. exchange() keeps the
    // same pause and order.
    void send(const TBuffer_512B& block) {
        ASSERT_TRUE(port->writeBlock(block));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(port->writeBlock(filled()));
    }

    // What WlaczTransmisjeUSB does: the switch-on block, the stale sectors taken, command 55.
    void switchOn() {
        // Three block pairs go out in total: the switch-on block and its trailer, then command 55
        // and its trailer. The fault tests count on this: switch-on, trailer, command 55 and
        // trailer make four blocks.
        send(switchOnBlock());
        // Two 512-byte sectors are read away before any command. The read must complete within one
        // second, but its content is never checked.
        std::vector<std::uint8_t> stale(1024);
        ASSERT_TRUE(port->armRead(stale));
        const auto r = port->waitRead(Millis{1000});
        EXPECT_EQ(r.status, ReadStatus::Completed);
        // Command 55 with word 255, which is encoded as bytes 0xFF and 0x00.
        send(wordCommandBlock(55, 255));
    }

    // One exchange: arm, command and trailer, wait.
    ReadResult exchange(std::span<std::uint8_t> buffer, const TBuffer_512B& command, std::optional<Millis> limit) {
        // The read is armed before the command goes out, so its urb is already at the device when
        // the reply starts. If armRead is refused, nothing is written.
        if (!port->armRead(buffer)) return {ReadStatus::Failed, 0};
        if (!port->writeBlock(command)) {
            // A failed command write cancels the armed read. Otherwise the port would keep a read
            // armed, and the next armRead would be refused.
            port->cancelRead();
            return {ReadStatus::Failed, 0};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The trailer's own result is ignored. The outcome of the exchange comes only from
        // waitRead.
        port->writeBlock(filled());
        // A limit of std::nullopt waits with no time limit, as the cine tests use.
        return port->waitRead(limit);
    }

    void TearDown() override {
        // The port is released before the backend that opened it. OpensAndClaimsTheInterface shows
        // that dropping the port releases interface 0.
        port.reset();
        backend.reset();
        // The streamed message, including front(), is evaluated only when the expectation fails,
        // that is, when the list has entries.
        EXPECT_TRUE(scanner.protocolErrors().empty()) << scanner.protocolErrors().front();
    }
};

// ---------------------------------------------------------------------------------------------
// Finding

TEST_F(LibusbRoute, InitLibMayBeCalledAgainAndAgain) {
    // Repeated initLib calls on one backend each return true.
    addScanner();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(route().initLib());
}

TEST_F(LibusbRoute, FindsNothingWithoutTheScanner) {
    bed.addRootHub(1);
    // Vendor 0x046d, product 0xc077, with endpoint 0x81. These are not the scanner's ids, so the
    // default UsbId matches nothing.
    bed.addDevice(1, 1, 2, DeviceDescription{0x046d, 0xc077, {{0x81}}}, nullptr); // a mouse
    std::string path = "untouched";
    EXPECT_FALSE(route().findDevice(path, 0));
    // A failed search leaves the caller's path exactly as it was.
    EXPECT_EQ(path, "untouched");
}

TEST_F(LibusbRoute, FindsTheScannerWithSelectorZeroOnly) {
    addScanner();
    std::string path = "untouched";
    // Selectors 1 and 2 find nothing even though the scanner is present. Only selector 0 yields
    // its path.
    EXPECT_FALSE(route().findDevice(path, 1));
    EXPECT_FALSE(route().findDevice(path, 2));
    EXPECT_EQ(path, "untouched");
    EXPECT_TRUE(route().findDevice(path, 0));
    EXPECT_EQ(path, "usb:001:002");
}

TEST_F(LibusbRoute, FindsAnOverriddenUsbId) {
    bed.addRootHub(1);
    // Address 5 with ids 0x1234 and 0xabcd. The default backend misses it; a backend given those
    // ids finds it at usb:001:005.
    bed.addDevice(1, 1, 5, DeviceDescription{0x1234, 0xabcd, {{0x02, 0x86}}}, &end);
    std::string path;
    EXPECT_FALSE(route().findDevice(path, 0));
    LibusbBackend other(clock, UsbId{0x1234, 0xabcd});
    EXPECT_TRUE(other.findDevice(path, 0));
    EXPECT_EQ(path, "usb:001:005");
}

TEST_F(LibusbRoute, TwoScannersTheFirstEnumeratedWins) {
    bed.addRootHub(1);
    bed.addDevice(1, 1, 2, DeviceDescription{}, &end);
    // Two scanners with the default ids, at addresses 2 and 3. The test does not fix which one
    // wins; it expects findDevice to pick the one libusb lists first.
    bed.addDevice(1, 2, 3, DeviceDescription{}, &end);
    // libusb's own order of enumeration
    libusb_context* ctx = nullptr;
    // A separate libusb context, exited again before route() builds the backend, gives the
    // reference order.
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    std::string first;
    // The loop stops at the first device with ids 0x04b4 and 0x8613.
    for (ssize_t i = 0; i < n && first.empty(); ++i) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(list[i], &d);
        if (d.idVendor == 0x04b4 && d.idProduct == 0x8613)
            first = libusbDevicePath(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
    }
    // Passing 1 also unreferences every device in the list before the list is freed.
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    ASSERT_FALSE(first.empty());
    std::string path;
    EXPECT_TRUE(route().findDevice(path, 0));
    EXPECT_EQ(path, first);
}

TEST_F(LibusbRoute, DevicePathsReadBack) {
    // Bus and address are each padded to three decimal digits after the "usb:" prefix.
    EXPECT_EQ(libusbDevicePath(1, 2), "usb:001:002");
    EXPECT_EQ(libusbDevicePath(3, 127), "usb:003:127");
    EXPECT_EQ(parseLibusbDevicePath("usb:003:127"), std::make_pair(3u, 127u));
    // Parsing accepts only that exact form. An empty string, unpadded numbers and any other prefix
    // all give an empty optional.
    EXPECT_FALSE(parseLibusbDevicePath(""));
    EXPECT_FALSE(parseLibusbDevicePath("usb:1:2"));
    EXPECT_FALSE(parseLibusbDevicePath("sim:scanner"));
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST_F(LibusbRoute, OpensAndClaimsTheInterface) {
    EmulatedDevice* device = addScanner();
    open();
    // Opening claims interface 0 and nothing else.
    EXPECT_EQ(device->claims(), std::vector<unsigned>{0});
    EXPECT_TRUE(device->setInterfaces().empty()); // alternate setting 0 carries the endpoints
    // With the default description, setting the transfer size to kReplyTransferSize succeeds.
    EXPECT_TRUE(port->setTransferSize(kReplyTransferSize));
    port.reset();
    // Dropping the port releases the same interface it claimed.
    EXPECT_EQ(device->releases(), std::vector<unsigned>{0});
    // unhandled() lists requests the emulation did not handle; it must stay empty after a whole
    // open and close.
    EXPECT_TRUE(device->unhandled().empty()) << device->unhandled().front();
}

TEST_F(LibusbRoute, SelectsTheAlternateSettingThatCarriesTheEndpoints) {
    DeviceDescription fx2;
    // Alternate 0 has no endpoints and alternate 1 carries 0x02 and 0x86. Open must select
    // alternate 1 of interface 0, sending exactly one set-interface request.
    fx2.alternates = {{}, {0x02, 0x86}};
    EmulatedDevice* device = addScanner(fx2);
    open();
    EXPECT_EQ(device->claims(), std::vector<unsigned>{0});
    ASSERT_EQ(device->setInterfaces().size(), 1u);
    EXPECT_EQ(device->setInterfaces()[0], std::make_pair(0u, 1u));
}

TEST_F(LibusbRoute, ARefusedClaimSaysWhatToDo) {
    EmulatedDevice* device = addScanner();
    // Claims now fail with EBUSY. findDevice still succeeds, because it does not claim anything.
    device->refuseClaims(EBUSY);
    std::string path;
    ASSERT_TRUE(route().findDevice(path, 0));
    try {
        route().openDevice(path);
        FAIL() << "the open did not fail";
    } catch (const UsbOpenError& e) {
        // what() carries only this fixed text. The explanation, including the device path, is in
        // hint().
        EXPECT_STREQ(e.what(), "BLAD !!!!!!!!!");
        EXPECT_NE(e.hint().find("another program has claimed"), std::string::npos) << e.hint();
        EXPECT_NE(e.hint().find("Close that program"), std::string::npos) << e.hint();
        EXPECT_NE(e.hint().find("usb:001:002"), std::string::npos) << e.hint();
    }
    // With the refusal lifted, the same path opens. Keeping the port in the fixture lets TearDown
    // release it.
    device->refuseClaims(0);
    EXPECT_NO_THROW(port = route().openDevice(path)); // and once it is free, it opens
}

TEST_F(LibusbRoute, ADeviceWithoutTheEndpointsIsNotTheScanner) {
    DeviceDescription other;
    // The ids match, but the only endpoints are 0x01 and 0x81. findDevice accepts the device, and
    // openDevice rejects it with a hint naming the endpoints it needs.
    other.alternates = {{0x01, 0x81}};
    addScanner(other);
    std::string path;
    ASSERT_TRUE(route().findDevice(path, 0));
    try {
        route().openDevice(path);
        FAIL() << "the open did not fail";
    } catch (const UsbOpenError& e) {
        EXPECT_NE(e.hint().find("no interface with the scanner's bulk endpoints 0x02 (OUT) and 0x86 (IN)"),
                  std::string::npos)
            << e.hint();
    }
}

TEST_F(LibusbRoute, AGoneDeviceSaysSo) {
    addScanner();
    try {
        // A well-formed path with no device at address 9 gets a different hint from the
        // unparseable empty path below.
        route().openDevice("usb:001:009");
        FAIL() << "the open did not fail";
    } catch (const UsbOpenError& e) {
        EXPECT_NE(e.hint().find("no USB device is at usb:001:009"), std::string::npos) << e.hint();
    }
    try {
        route().openDevice("");
        FAIL() << "the open did not fail";
    } catch (const UsbOpenError& e) {
        EXPECT_NE(e.hint().find("does not name a USB device"), std::string::npos) << e.hint();
    }
}

TEST_F(LibusbRoute, AccessDeniedNamesTheUdevRule) {
    // The hint text is built without any device. An access error at the Open step names the udev
    // rule file and the exact rule line, and tells the user to replug or run as root.
    const std::string hint = libusbOpenHint(LIBUSB_ERROR_ACCESS, LibusbOpenStep::Open, "usb:001:002", UsbId{});
    EXPECT_NE(hint.find("may not open it"), std::string::npos) << hint;
    EXPECT_NE(hint.find("/etc/udev/rules.d/70-kelvo.rules"), std::string::npos) << hint;
    EXPECT_NE(hint.find(R"(SUBSYSTEM=="usb", ATTR{idVendor}=="04b4", ATTR{idProduct}=="8613", TAG+="uaccess")"),
              std::string::npos)
        << hint;
    EXPECT_NE(hint.find("unplug the scanner and plug it in again"), std::string::npos) << hint;
    EXPECT_NE(hint.find("as root"), std::string::npos) << hint;
    // A non-default UsbId puts its own ids into the rule as four lowercase hex digits: 0x1234
    // becomes "1234" and 0xabcd becomes "abcd".
    const std::string other =
        libusbOpenHint(LIBUSB_ERROR_ACCESS, LibusbOpenStep::Open, "usb:002:007", UsbId{0x1234, 0xabcd});
    EXPECT_NE(other.find(R"(ATTR{idVendor}=="1234", ATTR{idProduct}=="abcd")"), std::string::npos) << other;
}

// ---------------------------------------------------------------------------------------------
// The command channel

TEST_F(LibusbRoute, ACommandAndItsTrailerReachTheScannerByteForByte) {
    EmulatedDevice* device = addScanner();
    open();
    const TBuffer_512B on = switchOnBlock();
    const TBuffer_512B command = wordCommandBlock(13, 0x0102);
    send(on);
    send(command);
    // Two send calls give four OUT blocks in order: switch-on, trailer, command, trailer.
    const auto blocks = device->blocksOut();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], std::vector<std::uint8_t>(on.begin(), on.end()));
    EXPECT_EQ(blocks[1], std::vector<std::uint8_t>(512, 0xFF));
    EXPECT_EQ(blocks[2], std::vector<std::uint8_t>(command.begin(), command.end()));
    EXPECT_EQ(blocks[3], std::vector<std::uint8_t>(512, 0xFF));
    // No read was armed here, so every submitted urb is one of these 512-byte writes on endpoint
    // 0x02.
    for (const auto& urb : device->submitted()) {
        EXPECT_EQ(urb.endpoint, 0x02);
        EXPECT_EQ(urb.length, 512u);
    }
    // and the scanner read them as the switch-on block, a command 13 for slot 0x0102, trailers
    const auto events = scanner.log().events();
    // The scanner's own wire log counts the same four writes.
    ASSERT_EQ(std::count_if(events.begin(), events.end(), [](const WireEvent& e) { return e.kind == "write"; }), 4);
}

TEST_F(LibusbRoute, AQueryExchange) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    // clearSeen drops what switchOn caused, so the counts below start from this exchange.
    device->clearSeen();
    // The reply is prefilled with 0xAA so that a completed read must have overwritten it.
    std::vector<std::uint8_t> reply(512, 0xAA);
    const TBuffer_512B command = commandBlock(51);
    ASSERT_TRUE(std::equal(command.begin(), command.begin() + 7,
                           std::vector<std::uint8_t>{0xFE, 0x01, 0x38, 0x01, 0x39, 51, 0xFF}.begin()));
    const auto r = exchange(reply, command, Millis{256});
    EXPECT_EQ(r.status, ReadStatus::Completed);
    EXPECT_EQ(r.bytes, 512u);
    // Command 51 answers 7181 in the word at offset 2. Command 50, used below, answers 2013.
    EXPECT_EQ(word(reply, 2), 7181);
    const auto urbs = device->submitted();
    ASSERT_EQ(urbs.size(), 3u); // arm, command, trailer
    // The IN urb on 0x86 comes first because exchange arms before writing. The two OUT urbs follow
    // it.
    EXPECT_EQ(urbs[0].endpoint, 0x86);
    EXPECT_EQ(urbs[0].length, 512u);
    const auto blocks = device->blocksOut();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1], std::vector<std::uint8_t>(512, 0xFF));
    // A completed read leaves no IN urb waiting at the device.
    EXPECT_EQ(device->inUrbsPending(), 0u);

    // How long one query takes through libusb and the emulation, the 10 ms pause included.
    constexpr int kRounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(exchange(reply, commandBlock(50), Millis{256}).status, ReadStatus::Completed);
        ASSERT_EQ(word(reply, 2), 2013);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ measured ] one query exchange (arm, command, 10 ms, trailer, wait): " << ms / kRounds << " ms\n";
}

TEST_F(LibusbRoute, ReadsBeforeACommandAreArmedBeforeItGoesOut) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> reply(512);
    ASSERT_TRUE(port->armRead(reply));
    // Armed means submitted: the urb is at the device before the command is written.
    ASSERT_EQ(device->submitted().size(), 1u);
    EXPECT_EQ(device->submitted()[0].endpoint, 0x86);
    // A second armRead is refused while the first read is still armed.
    EXPECT_FALSE(port->armRead(reply)); // one read at a time
    send(commandBlock(50));
    const auto r = port->waitRead(Millis{256});
    EXPECT_EQ(r.status, ReadStatus::Completed);
    EXPECT_EQ(word(reply, 2), 2013);
    // With nothing armed, waitRead returns Failed at once rather than waiting for the 10 ms limit.
    EXPECT_EQ(port->waitRead(Millis{10}).status, ReadStatus::Failed); // nothing armed
}

TEST_F(LibusbRoute, A32MiBCineStreamsInChunksIntoTheOneBuffer) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    // The read buffer is sim::kCineBytes long and zero-filled, and exchange is given no time
    // limit.
    std::vector<std::uint8_t> cine(sim::kCineBytes, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto r = exchange(cine, wordCommandBlock(23, 0), std::nullopt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, ReadStatus::Completed);
    EXPECT_EQ(r.bytes, sim::kCineBytes);
    // firstMismatch finds no byte that differs from the card pattern, so the chunks landed in
    // order in the one buffer.
    EXPECT_EQ(firstMismatch(100, cine), std::nullopt);

    std::size_t inUrbs = 0, inBytes = 0, largest = 0;
    // Only IN urbs are counted. Each is a whole number of 512-byte sectors, and together they
    // cover the buffer exactly.
    for (const auto& urb : device->submitted()) {
        if (urb.endpoint != 0x86) continue;
        ++inUrbs;
        inBytes += urb.length;
        largest = std::max(largest, urb.length);
        EXPECT_EQ(urb.length % 512, 0u);
    }
    EXPECT_GT(inUrbs, 1u);
    EXPECT_EQ(inBytes, sim::kCineBytes);
    // No chunk exceeds kLibusbChunkBytes, and at most kLibusbChunksInFlight are queued at once,
    // which bounds the usbfs memory in flight to 16 MiB.
    EXPECT_LE(largest, kLibusbChunkBytes);
    EXPECT_LE(device->maxInUrbsWaiting(), kLibusbChunksInFlight);
    EXPECT_LE(device->maxInUrbsWaiting() * kLibusbChunkBytes, std::size_t{16} * 1024 * 1024); // usbfs_memory_mb
    EXPECT_EQ(device->inUrbsPending(), 0u);
    std::cout << "[ measured ] 32 MiB cine through usbfs emulation at the card's "
              << scanner.faults().bytesPerSecond / 1e6 << " MB/s: " << seconds << " s, " << inUrbs << " urbs, at most "
              << device->maxInUrbsWaiting() << " in flight\n";
    // The duration is stored as a property in gtest's XML report as well as printed.
    RecordProperty("cine_seconds", std::to_string(seconds));
}

TEST_F(LibusbRoute, A32MiBCineAtOnceMeasuresTheEmulation) {
    sim::ScannerFaults faults = scanner.faults();
    faults.bytesPerSecond = 0; // the whole reply is there at once: what is left is libusb and usbfs emulation
    scanner.setFaults(faults);
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> cine(sim::kCineBytes, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto r = exchange(cine, wordCommandBlock(23, 0), std::nullopt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, ReadStatus::Completed);
    EXPECT_EQ(r.bytes, sim::kCineBytes);
    EXPECT_EQ(firstMismatch(100, cine), std::nullopt);
    // The rate is computed with 32 as the buffer size in MiB.
    std::cout << "[ measured ] 32 MiB cine with the data there at once: " << seconds << " s (" << 32.0 / seconds
              << " MiB/s through libusb and the usbfs emulation)\n";
}

TEST_F(LibusbRoute, AShortReplyEndsAStreamedReadAndCancelsTheRest) {
    sim::ScannerFaults faults = scanner.faults();
    // The short reply is three full chunks plus one 512-byte sector of a fourth chunk.
    const std::size_t shortLength = 3 * kLibusbChunkBytes + 512;
    // Only command 23 is cut to this length; other commands reply in full.
    faults.shortReplies[23] = shortLength;
    faults.bytesPerSecond = 0;
    scanner.setFaults(faults);
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> cine(sim::kCineBytes, 0);
    const auto r = exchange(cine, wordCommandBlock(23, 0), Millis{5000});
    // A short chunk ends the streamed read as Completed with the bytes that arrived, not as
    // Failed.
    ASSERT_EQ(r.status, ReadStatus::Completed);
    EXPECT_EQ(r.bytes, shortLength);
    EXPECT_EQ(firstMismatch(100, std::span<const std::uint8_t>(cine).first(shortLength)), std::nullopt);
    EXPECT_GE(device->discards(), 1u); // the chunks queued behind the short one
    // Every urb discarded behind the short chunk is also reaped, so none is left at the device.
    EXPECT_EQ(device->discardedReaped(), device->discards());
    EXPECT_EQ(device->inUrbsPending(), 0u);
    // the next exchange is in step
    std::vector<std::uint8_t> reply(512);
    // Command 51 still gets its own 7181. No stale cine bytes precede it.
    const auto q = exchange(reply, commandBlock(51), Millis{256});
    EXPECT_EQ(q.status, ReadStatus::Completed);
    EXPECT_EQ(word(reply, 2), 7181);
}

TEST_F(LibusbRoute, AReplyThatNeverComesTimesOutAndTheNextReadGetsTheNextReply) {
    sim::ScannerFaults faults = scanner.faults();
    // Command 51 now gets no reply at all.
    faults.silentCommands.insert(51);
    scanner.setFaults(faults);
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();

    // The buffer is prefilled with 0xC3 so the test can prove the timed-out read never wrote to
    // it.
    std::vector<std::uint8_t> first(512, 0xC3);
    const auto start = std::chrono::steady_clock::now();
    const auto r = exchange(first, commandBlock(51), Millis{256});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, ReadStatus::TimedOut);
    EXPECT_EQ(r.bytes, 0u);
    // The wait lasts at least the 256 ms limit and ends well before 1.5 s.
    EXPECT_GE(waited, std::chrono::milliseconds(256));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    // The single armed urb is discarded and reaped on timeout, so the next read starts clean.
    EXPECT_EQ(device->discards(), 1u);
    EXPECT_EQ(device->discardedReaped(), 1u);
    EXPECT_EQ(device->inUrbsPending(), 0u);

    std::vector<std::uint8_t> second(512, 0x3C);
    const auto q = exchange(second, commandBlock(50), Millis{256});
    EXPECT_EQ(q.status, ReadStatus::Completed);
    EXPECT_EQ(q.bytes, 512u);
    EXPECT_EQ(word(second, 2), 2013);                       // the svn version, not anything of the silent query
    EXPECT_EQ(first, std::vector<std::uint8_t>(512, 0xC3)); // the retired read's buffer was never touched
}

// The transfer object over the libusb route: a reply later than its query's wait is read away
// before the next command, as on every route, so the next query reads its own answer.
TEST_F(LibusbRoute, ALateReplyIsReadAwayBeforeTheNextCommand) {
    addScanner();
    open();
    // TUSB_Device takes over the opened port. From here the fixture's port is empty, and TearDown
    // resets nothing.
    TUSB_Device device(clock);
    device.aHandle = std::move(port);
    TQX27R_Transmisja tx(device);
    tx.WlaczTransmisjeUSB();
    (void)tx.synchronizuj();
    sim::ScannerFaults faults = scanner.faults();
    faults.latency = Millis{400}; // the magic number comes after its 256 ms wait
    scanner.setFaults(faults);
    std::int32_t magic = -1;
    // Daj_magic_number gives up after its wait and returns false. The reply then arrives late.
    EXPECT_FALSE(tx.Daj_magic_number(magic));
    faults.latency = Millis{1};
    scanner.setFaults(faults);
    const auto start = std::chrono::steady_clock::now();
    std::int32_t revision = -1;
    // Before its command goes out, Daj_svn_version reads away the late reply.
    EXPECT_TRUE(tx.Daj_svn_version(revision));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(revision, 2013); // not the late 7181
    // The drain leaves no tail in the device and no bytes pending in the scanner.
    EXPECT_FALSE(device.tail.has_value());
    EXPECT_EQ(scanner.pendingBytes(), 0u);
    std::cout << "[ measured ] a query after a late reply, its drain and 500 ms pause included: " << ms << " ms\n";
    // zakoncz_transmisje ends the transmission before the device and its port are destroyed.
    tx.zakoncz_transmisje();
}

TEST_F(LibusbRoute, ATimedOutStreamedReadRetiresEveryChunk) {
    sim::ScannerFaults faults = scanner.faults();
    // At 8e6 bytes per second, 300 ms lets through on the order of 2.4 MB of the 32 MiB.
    faults.bytesPerSecond = 8e6; // 32 MiB take 4 s: a 300 ms wait runs out in the middle
    scanner.setFaults(faults);
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> cine(sim::kCineBytes, 0);
    const auto r = exchange(cine, wordCommandBlock(23, 0), Millis{300});
    EXPECT_EQ(r.status, ReadStatus::TimedOut);
    // A timeout partway through reports the bytes that arrived. They form an in-order prefix that
    // matches the pattern.
    EXPECT_GT(r.bytes, 0u);
    EXPECT_LT(r.bytes, sim::kCineBytes);
    EXPECT_EQ(firstMismatch(100, std::span<const std::uint8_t>(cine).first(r.bytes)), std::nullopt);
    // Every chunk still queued when the limit runs out is discarded and reaped.
    EXPECT_EQ(device->discardedReaped(), device->discards());
    EXPECT_GE(device->discards(), 1u);
    EXPECT_EQ(device->inUrbsPending(), 0u);
}

// The long wait of a cine, which the break flag ends between two looks.
TEST_F(LibusbRoute, AStoppedStreamedReadEndsAsATimedOutOneAndRetiresEveryChunk) {
    sim::ScannerFaults faults = scanner.faults();
    faults.bytesPerSecond = 8e6; // 32 MiB take 4 s: the stop comes in the middle
    scanner.setFaults(faults);
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> cine(sim::kCineBytes, 0);
    // The steps are done by hand because exchange only calls waitRead and has no stop check.
    ASSERT_TRUE(port->armRead(cine));
    ASSERT_TRUE(port->writeBlock(wordCommandBlock(23, 0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port->writeBlock(filled());
    const auto start = std::chrono::steady_clock::now();
    // The 60 s limit never ends this wait. The predicate turns true after 300 ms, and
    // waitReadUnless then ends the read as TimedOut.
    const auto r = port->waitReadUnless(Millis{60000}, [&] {
        return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(300);
    });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, ReadStatus::TimedOut);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // The stop is noticed within 1.5 s of the start, far short of the 60 s limit.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_GT(r.bytes, 0u);
    EXPECT_LT(r.bytes, sim::kCineBytes);
    EXPECT_EQ(firstMismatch(100, std::span<const std::uint8_t>(cine).first(r.bytes)), std::nullopt);
    EXPECT_EQ(device->discardedReaped(), device->discards());
    EXPECT_EQ(device->inUrbsPending(), 0u);
}

TEST_F(LibusbRoute, ACancelledReadIsRetired) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> image(sim::kImageBytes);
    ASSERT_TRUE(port->armRead(image));
    // cancelRead returns only after the urb is discarded and reaped, so the counts below are exact
    // right away.
    port->cancelRead();
    EXPECT_EQ(device->discards(), 1u);
    EXPECT_EQ(device->discardedReaped(), 1u);
    EXPECT_EQ(device->inUrbsPending(), 0u);
    EXPECT_EQ(port->waitRead(Millis{10}).status, ReadStatus::Failed);
    // and the port goes on
    std::vector<std::uint8_t> reply(512);
    // After a cancel, the port arms, writes and completes a normal query.
    EXPECT_EQ(exchange(reply, commandBlock(51), Millis{256}).status, ReadStatus::Completed);
    EXPECT_EQ(word(reply, 2), 7181);
}

TEST_F(LibusbRoute, AnImageReadCompletesInOneUrb) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    std::vector<std::uint8_t> image(sim::kImageBytes);
    // An image of sim::kImageBytes, unlike a cine, goes out as a single IN urb of that whole
    // length.
    const auto r = exchange(image, wordCommandBlock(13, 1), Millis{5000});
    EXPECT_EQ(r.status, ReadStatus::Completed);
    EXPECT_EQ(r.bytes, sim::kImageBytes);
    EXPECT_EQ(firstMismatch(1, image), std::nullopt);
    // submitted()[0] is the arm of this exchange because clearSeen emptied the list.
    EXPECT_EQ(device->submitted()[0].length, sim::kImageBytes);
}

TEST_F(LibusbRoute, AReadFailsWhenTheScannerGoesAway) {
    addScanner();
    open();
    switchOn();
    sim::ScannerFaults faults = scanner.faults();
    // The fifth block, command 51, still gets through. Its trailer, the sixth block, is the first
    // write to fail.
    faults.linkLostAfterBlocks = 5; // switch-on, its trailer, command 55, its trailer, and one more block
    scanner.setFaults(faults);
    std::vector<std::uint8_t> reply(512);
    ASSERT_TRUE(port->armRead(reply));
    EXPECT_TRUE(port->writeBlock(commandBlock(51)));
    EXPECT_FALSE(port->writeBlock(filled())); // the cable goes: the trailer never arrives
    const auto start = std::chrono::steady_clock::now();
    // Even with no limit, waitRead on a lost device returns Failed within 2 s instead of hanging.
    EXPECT_EQ(port->waitRead(std::nullopt).status, ReadStatus::Failed); // no hang without a limit
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Once the device is gone, arming a new read is refused.
    EXPECT_FALSE(port->armRead(reply)); // nothing can be armed on a device that is gone
}

TEST_F(LibusbRoute, AWriteToAScannerWhoseLinkIsGoneFails) {
    sim::ScannerFaults faults = scanner.faults();
    // The fault is set before open. Blocks one and two pass, and the third write fails.
    faults.linkLostAfterBlocks = 2;
    scanner.setFaults(faults);
    addScanner();
    open();
    EXPECT_TRUE(port->writeBlock(switchOnBlock()));
    EXPECT_TRUE(port->writeBlock(filled()));
    EXPECT_FALSE(port->writeBlock(commandBlock(51)));
}

// ---------------------------------------------------------------------------------------------
// Faults in the middle of a transfer

TEST_F(LibusbRoute, TheDeviceGoneInTheMiddleOfAStreamedReadFailsItAndThePortSaysSo) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    // Halfway through the sixth chunk of the cine.
    device->goneDuring({kLibusbChunkBytes, 6}, kLibusbChunkBytes / 2);
    std::vector<std::uint8_t> cine(sim::kCineBytes, 0);
    const auto start = std::chrono::steady_clock::now();
    // Within 5 s the read fails as Failed, well short of its 60 s limit.
    const auto r = exchange(cine, wordCommandBlock(23, 0), Millis{60000});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, ReadStatus::Failed);
    // Five whole chunks plus half of the sixth arrived, in order, before the loss.
    EXPECT_EQ(r.bytes, 5 * kLibusbChunkBytes + kLibusbChunkBytes / 2); // what arrived, in order
    EXPECT_EQ(firstMismatch(100, std::span<const std::uint8_t>(cine).first(r.bytes)), std::nullopt);
    // The port marks itself gone; after that, both reads and writes are refused.
    EXPECT_TRUE(port->deviceGone());
    EXPECT_EQ(device->inUrbsPending(), 0u);
    EXPECT_FALSE(port->armRead(cine));
    EXPECT_FALSE(port->writeBlock(commandBlock(51)));
}

TEST_F(LibusbRoute, AHaltedEndpointFailsEveryReadAtOnceButIsNoDeviceGone) {
    EmulatedDevice* device = addScanner();
    open();
    switchOn();
    device->clearSeen();
    // The IN endpoint halts after 4096 bytes of the first urb of image length.
    device->haltInDuring({sim::kImageBytes, 1}, 4096);
    std::vector<std::uint8_t> image(sim::kImageBytes, 0);
    const auto r = exchange(image, wordCommandBlock(13, 1), Millis{5000});
    EXPECT_EQ(r.status, ReadStatus::Failed);
    // The halted read fails, but it reports the 4096 bytes it did get.
    EXPECT_EQ(r.bytes, 4096u);
    EXPECT_FALSE(port->deviceGone());
    // Halted it stays: the next read fails at once, without its wait.
    std::vector<std::uint8_t> reply(512);
    const auto start = std::chrono::steady_clock::now();
    // A halted IN endpoint fails the next read at once, well under its 5 s limit.
    EXPECT_EQ(exchange(reply, commandBlock(51), Millis{5000}).status, ReadStatus::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(device->clearedHalts().empty()); // the route sends nothing but bulk transfers

    // Command 51 now makes the OUT endpoint halt. The write fails, but the device is still not
    // reported gone.
    device->haltOutAt(51, 1);
    EXPECT_FALSE(port->writeBlock(commandBlock(51)));
    EXPECT_FALSE(port->deviceGone());
    EXPECT_EQ(device->inUrbsPending(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The scanner comes and goes

class LibusbPlugging : public LibusbRoute, public ::testing::WithParamInterface<LibusbNotices> {};

TEST_P(LibusbPlugging, TheWatchReportsTheScannerPulledOutAndItIsFoundAgainAtItsNewAddress) {
    EmulatedDevice* device = addScanner();
    // The notice kind is chosen before open, so the watch below runs in that mode.
    route().useNotices(GetParam());
    open();
    switchOn();
    std::atomic<int> removals{0};
    // The callback may run on another thread, so the counter is atomic.
    auto watch = route().watchRemovals([&] { ++removals; });
    ASSERT_NE(watch, nullptr);
    // Polls every 10 ms for up to 5 s until the count is reached, then returns the count seen.
    auto waitFor = [&](int count) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (removals.load() < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return removals.load();
    };
    // With the scanner still present, 400 ms of watching must report no removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(removals.load(), 0);

    const auto pulled = std::chrono::steady_clock::now();
    bed.remove(1, 1, device);
    EXPECT_EQ(waitFor(1), 1);
    std::cout << "[ measured ] removal noticed after "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pulled).count()
              << " ms (" << (GetParam() == LibusbNotices::Hotplug ? "hotplug" : "polling") << ")\n";
    std::string path = "untouched";
    // After removal, findDevice fails and leaves the path untouched. The old port refuses writes
    // and reports itself gone.
    EXPECT_FALSE(route().findDevice(path, 0));
    EXPECT_EQ(path, "untouched");
    EXPECT_FALSE(port->writeBlock(commandBlock(51)));
    EXPECT_TRUE(port->deviceGone());

    // Plugged in again: a new address, found and opened anew; the old port stays dead.
    scanner.replug();
    bed.addDevice(1, 1, 3, DeviceDescription{}, &end);
    ASSERT_TRUE(route().findDevice(path, 0));
    EXPECT_EQ(path, "usb:001:003");
    auto again = route().openDevice(path);
    // After the swap, port holds the new port for switchOn and exchange, and again holds the dead
    // one.
    std::swap(port, again);
    switchOn();
    std::vector<std::uint8_t> reply(512);
    EXPECT_EQ(exchange(reply, commandBlock(51), Millis{256}).status, ReadStatus::Completed);
    EXPECT_EQ(word(reply, 2), 7181);
    EXPECT_TRUE(again->deviceGone());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Re-adding the device must not fire the removal callback.
    EXPECT_EQ(removals.load(), 1); // an arrival is no removal
    // The watch is dropped before the old port. TearDown then drops the new port and the backend.
    watch.reset();
    again.reset();
}

// The suite runs once with each notice kind, and the test names end in Hotplug or Polling.
INSTANTIATE_TEST_SUITE_P(Notices, LibusbPlugging, ::testing::Values(LibusbNotices::Hotplug, LibusbNotices::Polling),
                         [](const ::testing::TestParamInfo<LibusbNotices>& p) {
                             return p.param == LibusbNotices::Hotplug ? std::string("Hotplug") : std::string("Polling");
                         });

TEST_F(LibusbRoute, HotplugNoticesAreWhatThisLibusbOffers) {
    // By default the backend uses hotplug notices exactly when this libusb reports
    // LIBUSB_CAP_HAS_HOTPLUG; otherwise it uses polling.
    EXPECT_EQ(route().notices(),
              libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) ? LibusbNotices::Hotplug : LibusbNotices::Polling);
}

} // namespace
} // namespace kelvo
