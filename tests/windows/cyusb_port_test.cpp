// The port's overlapped logic against stand-in handles (no driver): what each request hands to
// the driver, writes and reads that complete, complete short, time out, fail or are refused at
// once, and the retirement of every request that has not completed before its buffers are freed.
#include "device/UsbLibrary.h"
#include "device/cyusb/CyUsbPort.h"

#include "StandInDriver.h"

#include <chrono>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Builds a byte run whose values step by 7 from the seed and wrap at 256, so seed 3 gives 3, 10,
// 17, … and byte 37 is 3 + 259 = 262 − 256 = 6. Different seeds give different runs, so a reply
// that lands in the wrong buffer or a stale one shows up in the comparisons.
std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Elapsed time since `start`, cut down to whole milliseconds by duration_cast, which truncates
// toward zero.
Millis since(Steady::time_point start) { return std::chrono::duration_cast<Millis>(Steady::now() - start); }

void expectRecord(const SeenRequest& request, std::uint8_t endpoint) {
    EXPECT_EQ(request.code, IOCTL_ADAPT_SEND_NON_EP0_DIRECT);
    EXPECT_EQ(request.inputLength, 38u);
    // ASSERT here returns from this helper only, but it keeps the byte loop from indexing past a
    // short input.
    ASSERT_EQ(request.input.size(), 38u);
    for (std::size_t i = 0; i < 38; ++i) EXPECT_EQ(request.input[i], i == 13 ? endpoint : 0) << "byte " << i;
    EXPECT_TRUE(request.overlapped);
}

// --- writes ------------------------------------------------------------------------------------

TEST(CyUsbPortWrite, HandsTheDriverTheRecordAndACopyOfTheBlock) {
    StandInDriver driver;
    auto port = driver.openPort();
    TBuffer_512B block;
    const auto bytes = pattern(512, 3);
    std::copy(bytes.begin(), bytes.end(), block.begin());

    std::vector<std::uint8_t> received;
    // writeBlock waits for its request to complete, and completion needs a reader on the scanner
    // side. The reader therefore runs on its own thread, started first and joined before
    // `received` is looked at.
    std::thread scanner([&] { received = driver.scannerRead(512); });
    EXPECT_TRUE(port->writeBlock(block));
    scanner.join();
    EXPECT_EQ(received, bytes);

    const auto seen = driver.seen();
    ASSERT_EQ(seen.size(), 1u);
    expectRecord(seen[0], 0x02);
    EXPECT_EQ(seen[0].outputLength, 512u);
    // The driver must be given a buffer other than the caller's block, so the caller may reuse or
    // free the block as soon as the call returns.
    EXPECT_NE(seen[0].outputBuffer, static_cast<const void*>(block.data())); // the request's own copy
}

TEST(CyUsbPortWrite, NotCompletedInItsWaitIsFalseAndCancelled) {
    StandInDriver driver;
    auto port = driver.openPort();
    TBuffer_512B block;
    block.fill(0x5A);
    const auto start = Steady::now();
    // No scanner thread is reading here, so the request stays pending until the port's own wait
    // runs out.
    EXPECT_FALSE(port->writeBlock(block)); // nobody reads: still in the "driver" after 256 ms
    const auto took = since(start);
    // The 20 ms allowance absorbs timer granularity. The 5000 ms ceiling catches a wait that never
    // ends or a cancel that hangs.
    EXPECT_GE(took, kWriteWait - 20ms);
    EXPECT_LT(took, 5000ms);
    // The request was cancelled before its buffer went: nothing of it ever reaches the scanner.
    EXPECT_EQ(driver.scannerPending(), 0u);
    // The port goes on working: the next write completes.
    block.fill(0x11);
    std::vector<std::uint8_t> received;
    std::thread scanner([&] { received = driver.scannerRead(512); });
    EXPECT_TRUE(port->writeBlock(block));
    scanner.join();
    EXPECT_EQ(received, std::vector<std::uint8_t>(512, 0x11));
}

TEST(CyUsbPortWrite, CommandWhoseBlockTimesOutSendsNoTrailer) {
    StandInDriver driver;
    RealClock clock;
    TUSB_Device device(clock);
    device.aHandle = driver.openPort();
    TBuffer_512B block;
    block.fill(0x01);
    // No reader is running, so the command block times out and USB_Send_Command must give up
    // before it queues the trailer.
    EXPECT_FALSE(USB_Send_Command(device, block));
    EXPECT_EQ(driver.seen().size(), 1u); // the command block only
    EXPECT_EQ(driver.scannerPending(), 0u);
}

TEST(CyUsbPortWrite, CommandIsTheBlockThenTheTrailer) {
    StandInDriver driver;
    RealClock clock;
    TUSB_Device device(clock);
    device.aHandle = driver.openPort();
    TBuffer_512B block;
    block.fill(0xFF);
    block[0] = 0xFE;
    block[1] = 0x01;
    std::vector<std::uint8_t> received;
    // A command is two 512-byte requests, so the reader takes 1024 bytes in one go. Bytes 512 to
    // 1023 are the trailer, and they are expected to be all 0xFF.
    std::thread scanner([&] { received = driver.scannerRead(1024); });
    EXPECT_TRUE(USB_Send_Command(device, block));
    scanner.join();
    ASSERT_EQ(received.size(), 1024u);
    EXPECT_EQ(received[0], 0xFE);
    EXPECT_EQ(received[1], 0x01);
    for (std::size_t i = 2; i < 1024; ++i) ASSERT_EQ(received[i], 0xFF) << "byte " << i;
    const auto seen = driver.seen();
    ASSERT_EQ(seen.size(), 2u);
    expectRecord(seen[0], 0x02);
    expectRecord(seen[1], 0x02);
}

TEST(CyUsbPortWrite, ToAScannerThatWentAwayIsFalse) {
    StandInDriver driver;
    auto port = driver.openPort();
    // The scanner is unplugged before the write, so the request can only fail. The bound shows
    // that the port does not wait out a long timeout first.
    driver.unplug();
    TBuffer_512B block{};
    const auto start = Steady::now();
    EXPECT_FALSE(port->writeBlock(block));
    EXPECT_LT(since(start), 5000ms);
}

TEST(CyUsbPortWrite, RequestRefusedAtOnceIsFalseWithoutWaiting) {
    // The seam refuses with an error code (as the platform does for a handle that is no CyUSB
    // device): nothing is in flight, so nothing is waited for or cancelled.
    const std::wstring name = L"\\\\.\\pipe\\" + uniqueName(L"kelvo-refused");
    // A real overlapped handle that the seam can be handed. The seam below never lets a request
    // reach it, so the pipe only has to exist.
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    int calls = 0;
    // The seam takes the place of DeviceIoControl with the same parameters. Internal still reads
    // STATUS_PENDING, yet the port is expected to return at once, going by the FALSE return and
    // the last error.
    CyUsbPort port(pipe, [&](HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED overlapped) {
        ++calls;
        overlapped->Internal = STATUS_PENDING; // as kernel32 marks it before the request goes down
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    });
    TBuffer_512B block{};
    const auto start = Steady::now();
    EXPECT_FALSE(port.writeBlock(block));
    EXPECT_FALSE(port.setTransferSize(kReplyTransferSize));
    std::vector<std::uint8_t> buffer(512);
    EXPECT_FALSE(port.armRead(buffer));
    // All three calls together finish inside a single write wait, and each one asks the seam
    // exactly once: 3 calls, with no retry.
    EXPECT_LT(since(start), kWriteWait);
    EXPECT_EQ(calls, 3);
}

// A device that went away fails its requests with errors of its own: the port remembers that
// it is gone; other refusals are no such news.
TEST(CyUsbPortGone, ADeviceThatWentAwayIsToldFromOtherFailures) {
    // One error code per case, with whether the port must then report the device as gone.
    struct Case {
        DWORD error;
        bool gone;
    };
    for (const Case c : {Case{ERROR_DEVICE_NOT_CONNECTED, true}, Case{ERROR_DEVICE_REMOVED, true},
                         Case{ERROR_DEV_NOT_EXIST, true}, Case{433, true}, Case{ERROR_NOT_SUPPORTED, false},
                         Case{ERROR_GEN_FAILURE, false}, Case{ERROR_BROKEN_PIPE, false}}) {
        const std::wstring name = L"\\\\.\\pipe\\" + uniqueName(L"kelvo-gone");
        const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        // Each case gets a fresh pipe and port, so an earlier case's gone state cannot carry over.
        CyUsbPort port(pipe, [&](HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED overlapped) {
            overlapped->Internal = STATUS_PENDING;
            SetLastError(c.error);
            return FALSE;
        });
        // A new port is not gone before any request has failed.
        EXPECT_FALSE(port.deviceGone());
        std::vector<std::uint8_t> buffer(512);
        EXPECT_FALSE(port.armRead(buffer));
        EXPECT_EQ(port.deviceGone(), c.gone) << c.error;
        TBuffer_512B block{};
        // A second failing request, this time a write, must leave the verdict from the read
        // unchanged.
        EXPECT_FALSE(port.writeBlock(block));
        EXPECT_EQ(port.deviceGone(), c.gone) << c.error;
    }
}

// --- the real DeviceIoControl on handles that are no CyUSB device ------------------------------

TEST(CyUsbPortStandIn, NamedPipeRefusesTheDriverRequests) {
    const std::wstring name = L"\\\\.\\pipe\\" + uniqueName(L"kelvo-pipe");
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // With no seam given, requests go to the real DeviceIoControl, which the pipe refuses because
    // it is no CyUSB device.
    CyUsbPort port(pipe); // ::DeviceIoControl
    TBuffer_512B block{};
    const auto start = Steady::now();
    EXPECT_FALSE(port.writeBlock(block));
    std::vector<std::uint8_t> buffer(1024, 0xAB);
    EXPECT_FALSE(port.armRead(buffer));
    EXPECT_FALSE(port.readArmed());
    // The arm was refused, so there is no read to wait for, and the wait reports Failed at once
    // rather than after 50 ms.
    EXPECT_EQ(port.waitRead(Millis{50}).status, ReadStatus::Failed);
    port.cancelRead(); // nothing armed: nothing to do
    EXPECT_FALSE(port.setTransferSize(kReplyTransferSize));
    EXPECT_LT(since(start), 2000ms); // refused at once: no 256 ms or 1 s waits
    // The 0xAB fill is intact, so the refused read wrote nothing into the caller's buffer.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(1024, 0xAB));
}

TEST(CyUsbPortStandIn, NullAndInvalidHandlesSendNothing) {
    int calls = 0;
    // The counter reports success, so any call that got through would have looked like a working
    // request. The zero count at the end shows the port checks its handle before calling the seam.
    auto count = [&](HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
        ++calls;
        return TRUE;
    };
    for (HANDLE handle : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        CyUsbPort port(handle, count);
        TBuffer_512B block{};
        EXPECT_FALSE(port.writeBlock(block));
        std::vector<std::uint8_t> buffer(512);
        EXPECT_FALSE(port.armRead(buffer));
        EXPECT_FALSE(port.setTransferSize(kReplyTransferSize));
    }
    EXPECT_EQ(calls, 0);
}

// --- reads -------------------------------------------------------------------------------------

TEST(CyUsbPortRead, ArmsWithTheReadRecordAndTheCallersBuffer) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> buffer(1024);
    // Unlike a write, a read hands the driver the caller's buffer itself. The buffer must
    // therefore outlive the armed read, which is why cancelRead runs before `buffer` goes out of
    // scope.
    ASSERT_TRUE(port->armRead(buffer));
    const auto seen = driver.seen();
    ASSERT_EQ(seen.size(), 1u);
    expectRecord(seen[0], 0x86);
    EXPECT_EQ(seen[0].outputBuffer, buffer.data()); // the reply goes straight into the buffer
    EXPECT_EQ(seen[0].outputLength, 1024u);
    port->cancelRead();
}

TEST(CyUsbPortRead, ReplyArrivesIntoTheBuffer) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(port->armRead(buffer));
    EXPECT_TRUE(port->readArmed());
    // The reply fills the buffer exactly; readArmed turning false shows that completion retires
    // the read.
    const auto reply = pattern(512, 9);
    driver.scannerWrite(reply);
    const ReadResult result = port->waitRead(Millis{2000});
    EXPECT_EQ(result.status, ReadStatus::Completed);
    EXPECT_EQ(result.bytes, 512u);
    EXPECT_EQ(buffer, reply);
    EXPECT_FALSE(port->readArmed());
}

TEST(CyUsbPortRead, ShortReplyCompletesWithItsLength) {
    StandInDriver driver;
    auto port = driver.openPort();
    // 0xEE marks the bytes that the 100-byte reply must not reach.
    std::vector<std::uint8_t> buffer(1024, 0xEE);
    ASSERT_TRUE(port->armRead(buffer));
    driver.scannerWrite(pattern(100, 1));
    const ReadResult result = port->waitRead(Millis{2000});
    EXPECT_EQ(result.status, ReadStatus::Completed);
    EXPECT_EQ(result.bytes, 100u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100, pattern(100, 1).begin()));
    for (std::size_t i = 100; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i; // untouched
}

TEST(CyUsbPortRead, ReplyAlreadyWaitingCompletesAtOnceDespiteAStaleError) {
    StandInDriver driver;
    auto port = driver.openPort();
    driver.scannerWrite(pattern(512, 4));
    std::vector<std::uint8_t> buffer(512);
    // Set only to show that armRead judges a request which completed within the call without
    // consulting a last error left over from earlier.
    SetLastError(ERROR_ACCESS_DENIED); // stale: left over from something else
    ASSERT_TRUE(port->armRead(buffer)); // the request completed within the call
    // A zero limit is enough, because the read completed inside armRead.
    const ReadResult result = port->waitRead(Millis{0});
    EXPECT_EQ(result.status, ReadStatus::Completed);
    EXPECT_EQ(result.bytes, 512u);
    EXPECT_EQ(buffer, pattern(512, 4));
}

TEST(CyUsbPortRead, TimedOutReadIsRetiredAndALateReplyGoesToTheNextRead) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> first(512, 0x00);
    ASSERT_TRUE(port->armRead(first));
    const auto start = Steady::now();
    // Nothing is written, so the 60 ms limit runs out; the 40 ms lower bound leaves room for timer
    // granularity.
    const ReadResult timedOut = port->waitRead(Millis{60});
    EXPECT_EQ(timedOut.status, ReadStatus::TimedOut);
    EXPECT_EQ(timedOut.bytes, 0u);
    EXPECT_GE(since(start), 40ms);
    EXPECT_FALSE(port->readArmed());

    // The caller may now resize or free the buffer: the driver no longer holds it.
    first.assign(4096, 0x00);
    first.shrink_to_fit();
    // The reply that comes late is not taken for the old read: it lands in the next one.
    driver.scannerWrite(pattern(512, 42));
    std::vector<std::uint8_t> second(512, 0x00);
    ASSERT_TRUE(port->armRead(second));
    const ReadResult result = port->waitRead(Millis{2000});
    EXPECT_EQ(result.status, ReadStatus::Completed);
    EXPECT_EQ(result.bytes, 512u);
    EXPECT_EQ(second, pattern(512, 42));
    // The first buffer stays zero, so the late reply went only into the second read.
    EXPECT_EQ(first, std::vector<std::uint8_t>(4096, 0x00));
}

TEST(CyUsbPortRead, NoLimitWaitsUntilTheReplyComes) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> buffer(2048);
    ASSERT_TRUE(port->armRead(buffer));
    std::thread scanner([&] {
        std::this_thread::sleep_for(300ms);
        driver.scannerWrite(pattern(2048, 5));
    });
    const auto start = Steady::now();
    // nullopt sets no limit: the wait returns only when the reply written 300 ms later arrives.
    // The 250 ms lower bound allows for scheduling.
    const ReadResult result = port->waitRead(std::nullopt);
    scanner.join();
    EXPECT_EQ(result.status, ReadStatus::Completed);
    EXPECT_EQ(result.bytes, 2048u);
    EXPECT_GE(since(start), 250ms);
    EXPECT_EQ(buffer, pattern(2048, 5));
}

// The long wait of a cine, which the break flag ends: asked between slices, and a reply that comes
// in the meantime still completes the read.
TEST(CyUsbPortRead, AWaitThatIsToldToStopEndsAsATimedOutOneAndIsRetired) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> buffer(4096, 0x00);
    ASSERT_TRUE(port->armRead(buffer));
    const auto start = Steady::now();
    int asked = 0;
    // The predicate becomes true after about 300 ms. At least two calls show it is asked
    // repeatedly during the wait, and the 2000 ms ceiling shows the 60 s limit was not waited out.
    const ReadResult stopped = port->waitReadUnless(Millis{60000}, [&] {
        ++asked;
        return since(start) >= 300ms;
    });
    EXPECT_EQ(stopped.status, ReadStatus::TimedOut);
    EXPECT_GE(since(start), 250ms);
    EXPECT_LT(since(start), 2000ms);
    EXPECT_GE(asked, 2);
    EXPECT_FALSE(port->readArmed());

    ASSERT_TRUE(port->armRead(buffer));
    std::thread scanner([&] {
        std::this_thread::sleep_for(250ms);
        driver.scannerWrite(pattern(4096, 9));
    });
    // A predicate that never fires: the reply at 250 ms must still complete the sliced wait.
    const ReadResult result = port->waitReadUnless(Millis{60000}, [] { return false; });
    scanner.join();
    EXPECT_EQ(result.status, ReadStatus::Completed);
    EXPECT_EQ(buffer, pattern(4096, 9));
}

TEST(CyUsbPortRead, ReadThatCompletesWithAnErrorFails) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(port->armRead(buffer));
    // Unplugging ends the armed read with an error rather than with a timeout.
    driver.unplug(); // the pending read completes with a broken pipe
    const ReadResult result = port->waitRead(Millis{2000});
    EXPECT_EQ(result.status, ReadStatus::Failed);
    EXPECT_FALSE(port->readArmed());
    // Arming again is refused cleanly: the error comes back from the call itself.
    EXPECT_FALSE(port->armRead(buffer));
    EXPECT_EQ(port->waitRead(Millis{10}).status, ReadStatus::Failed);
}

TEST(CyUsbPortRead, OnlyOneReadIsArmedAtATime) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> a(512), b(512);
    ASSERT_TRUE(port->armRead(a));
    // The second arm is refused before anything reaches the driver, as the single recorded request
    // shows, and the reply then goes to the first buffer.
    EXPECT_FALSE(port->armRead(b));
    EXPECT_EQ(driver.seen().size(), 1u);
    driver.scannerWrite(pattern(512, 8));
    EXPECT_EQ(port->waitRead(Millis{2000}).status, ReadStatus::Completed);
    EXPECT_EQ(a, pattern(512, 8));
}

TEST(CyUsbPortRead, CancelledReadTakesNothingAndThePortGoesOn) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> first(512, 0x00);
    ASSERT_TRUE(port->armRead(first));
    port->cancelRead();
    EXPECT_FALSE(port->readArmed());
    // After the cancel nothing is armed, so the wait fails at once instead of timing out.
    EXPECT_EQ(port->waitRead(Millis{10}).status, ReadStatus::Failed); // nothing armed any more
    driver.scannerWrite(pattern(512, 77));
    std::vector<std::uint8_t> second(512);
    ASSERT_TRUE(port->armRead(second));
    EXPECT_EQ(port->waitRead(Millis{2000}).status, ReadStatus::Completed);
    EXPECT_EQ(second, pattern(512, 77));
    // The reply written after the cancel reaches only the second buffer.
    EXPECT_EQ(first, std::vector<std::uint8_t>(512, 0x00));
}

TEST(CyUsbPortRead, PortDestroyedWithAReadArmedRetiresIt) {
    StandInDriver driver;
    std::vector<std::uint8_t> buffer(512, 0x00);
    {
        auto port = driver.openPort();
        ASSERT_TRUE(port->armRead(buffer));
    } // the read is cancelled and reaped before the handle closes
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, 0x00));
}

TEST(CyUsbPortRead, ManyTimedOutReadsInARow) {
    // The synchronisation drains time out again and again on the same record and event.
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> buffer(512);
    for (int i = 0; i < 20; ++i) {
        // The size alternates, 512 when i is even and 1024 when odd, so each arm hands the driver
        // a buffer of a different length from the one before.
        buffer.resize(512 * static_cast<std::size_t>(1 + i % 2));
        ASSERT_TRUE(port->armRead(buffer)) << "read " << i;
        ASSERT_EQ(port->waitRead(Millis{5}).status, ReadStatus::TimedOut) << "read " << i;
    }
    // The reply is written only after all 20 timed-out reads, and it must reach this last read
    // alone.
    driver.scannerWrite(pattern(512, 2));
    buffer.assign(512, 0);
    ASSERT_TRUE(port->armRead(buffer));
    EXPECT_EQ(port->waitRead(Millis{2000}).status, ReadStatus::Completed);
    EXPECT_EQ(buffer, pattern(512, 2));
}

// --- the transfer size -------------------------------------------------------------------------

TEST(CyUsbPortTransferSize, RecordIsInputAndOutputAndWaitedFor) {
    StandInDriver driver;
    auto port = driver.openPort();
    std::vector<std::uint8_t> received;
    // Setting the transfer size also waits for completion, so a reader takes its 5 bytes
    // concurrently, as with a write.
    std::thread scanner([&] { received = driver.scannerRead(5); });
    EXPECT_TRUE(port->setTransferSize(kReplyTransferSize));
    scanner.join();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x86, 0x00, 0x00, 0x02, 0x00}));
    const auto seen = driver.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, IOCTL_ADAPT_SET_TRANSFER_SIZE);
    EXPECT_EQ(seen[0].inputLength, 5u);
    EXPECT_EQ(seen[0].outputLength, 5u);
    EXPECT_EQ(seen[0].input, (std::vector<std::uint8_t>{0x86, 0x00, 0x00, 0x02, 0x00}));
    // The same buffer serves as input and output, unlike a write, which uses its own copy.
    EXPECT_EQ(seen[0].outputBuffer, seen[0].inputBuffer);
    EXPECT_TRUE(seen[0].overlapped);
}

TEST(CyUsbPortTransferSize, NotCompletedInItsWaitIsFalseAndCancelled) {
    StandInDriver driver;
    auto port = driver.openPort();
    const auto start = Steady::now();
    // No reader is running, so the request stays pending for the whole transfer-size wait, which
    // is longer than the write wait.
    EXPECT_FALSE(port->setTransferSize(kReplyTransferSize));
    const auto took = since(start);
    EXPECT_GE(took, kSetTransferSizeWait - 50ms);
    EXPECT_LT(took, 10000ms);
    // The request was cancelled: none of its bytes reach the scanner.
    EXPECT_EQ(driver.scannerPending(), 0u);
}

TEST(CyUsbPortTransferSize, ThroughTheDeviceLayer) {
    StandInDriver driver;
    RealClock clock;
    TUSB_Device device(clock);
    device.aHandle = driver.openPort();
    std::vector<std::uint8_t> received;
    std::thread scanner([&] { received = driver.scannerRead(5); });
    // The device layer's call must send the same 5-byte record as setTransferSize above.
    EXPECT_TRUE(USB_Set_Transfer_Size(device));
    scanner.join();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x86, 0x00, 0x00, 0x02, 0x00}));
}

} // namespace
} // namespace kelvo::test
