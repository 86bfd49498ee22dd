/*
 * Finds, opens and drives the scanner over libusb. findDevice lists the bus and returns the
 * "usb:BUS:ADDR" path of the first device with the scanner's id; openDevice parses that path,
 * finds the device again, checks its id, locates the configuration, interface and alternate
 * setting holding both bulk endpoints, and sets them up before wrapping the handle in a LibusbPort
 * that shares the backend's context. A port streams a read as asynchronous chunks: armRead submits
 * them, waitReadUnless pumps libusb events, and each callback passes through onTransfer, completed
 * and account, which count in-order bytes and submit more. endRead cancels what is in flight and
 * retire reaps it before the port goes back to Idle. Removal watches run on a context of their
 * own, by hotplug notice on a thread or by polling.
 */
#include "device/libusb/LibusbBackend.h"

#include "device/PollingWatch.h"
#include "device/UsbLibrary.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

namespace kelvo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A cancelled transfer comes back at once on a working system; one that has not come back after
// this long never will, and the port gives up on it rather than hang.
constexpr std::chrono::seconds kRetireLimit{10};

// Keeping chunk lengths a multiple of 512 puts every chunk boundary on a packet boundary, so no
// packet from the device is split across two chunks.
static_assert(kLibusbChunkBytes % kBlockSize == 0, "every chunk is whole packets of 512 bytes");
// usbfs refuses submissions beyond usbfs_memory_mb (16 MiB by default) in total.
static_assert(kLibusbChunkBytes * kLibusbChunksInFlight <= 16u * 1024 * 1024, "within the usbfs memory limit");

// Four lowercase hex digits, zero padded: 0x4b4 gives "04b4". A 16-bit value never needs more than
// 4 digits, so 8 chars hold it and the terminator.
std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

// The "vvvv:pppp" form used in the messages, e.g. "04b4:8613".
std::string usbIdText(UsbId id) {
    return hex4(id.vendor) + ":" + hex4(id.product);
}

// libusb's symbolic name of the code followed by its description, for error messages.
std::string errorText(int error) {
    return std::string(libusb_error_name(error)) + ": " + libusb_strerror(error);
}

// Where the two bulk endpoints live: configuration, interface and alternate setting.
struct EndpointPlace {
    int configuration = 0;
    int interfaceNumber = 0;
    int alternate = 0;
};

// The address has to match exactly, direction bit included, and the transfer-type bits of
// bmAttributes must say bulk.
bool isBulk(const libusb_endpoint_descriptor& ep, std::uint8_t address) {
    return ep.bEndpointAddress == address && (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
}

// Both endpoints have to be in the same alternate setting; the first such setting in descriptor
// order wins, and endpoints spread over two settings do not count.
std::optional<EndpointPlace> findEndpoints(const libusb_config_descriptor& config) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& iface = config.interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = iface.altsetting[a];
            // Reset for each alternate setting, so one setting's OUT and another's IN are never
            // combined.
            bool out = false, in = false;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                out = out || isBulk(alt.endpoint[e], kEndpointOut);
                in = in || isBulk(alt.endpoint[e], kEndpointIn);
            }
            if (out && in)
                return EndpointPlace{config.bConfigurationValue, alt.bInterfaceNumber, alt.bAlternateSetting};
        }
    }
    return std::nullopt;
}

// The configuration to use: the active one when it carries the endpoints, else the first that does.
std::optional<EndpointPlace> findEndpoints(libusb_device* device, int& activeConfiguration) {
    // bConfigurationValue is unsigned, so -1 never equals a found configuration: when the active
    // descriptor cannot be read, openDevice always sets the configuration.
    activeConfiguration = -1;
    std::optional<EndpointPlace> place;
    libusb_config_descriptor* config = nullptr;
    // Each descriptor libusb hands out is freed right after the search; EndpointPlace keeps copies
    // of the values, not pointers into it.
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
        activeConfiguration = config->bConfigurationValue;
        place = findEndpoints(*config);
        libusb_free_config_descriptor(config);
    }
    // When the active configuration carries the endpoints, no other configuration is read.
    if (place) return place;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return std::nullopt;
    // i is a descriptor index, not a configuration value. The loop stops at the first match, skips
    // descriptors that cannot be read, and may search the active configuration again, with the
    // same result.
    for (std::uint8_t i = 0; i < descriptor.bNumConfigurations && !place; ++i) {
        if (libusb_get_config_descriptor(device, i, &config) != LIBUSB_SUCCESS) continue;
        place = findEndpoints(*config);
        libusb_free_config_descriptor(config);
    }
    return place;
}

// Owns one libusb device list. It is freed with unreferencing, so the libusb_device pointers from
// devices() hold only while the list lives; openDevice opens its device before its list goes out
// of scope.
class DeviceList {
public:
    // libusb_get_device_list returns the device count or a negative libusb error code; count_
    // stores either.
    explicit DeviceList(libusb_context* ctx) { count_ = libusb_get_device_list(ctx, &list_); }
    ~DeviceList() {
        // list_ is only set when listing succeeded, so a failed list is not freed.
        if (count_ >= 0) libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    bool ok() const { return count_ >= 0; }
    // Only meaningful when ok() is false.
    int error() const { return static_cast<int>(count_); }
    std::span<libusb_device*> devices() const {
        // An empty span on error or with no devices, so callers can loop without checking ok()
        // first.
        return count_ > 0 ? std::span<libusb_device*>(list_, static_cast<std::size_t>(count_))
                          : std::span<libusb_device*>();
    }

private:
    libusb_device** list_ = nullptr;
    ssize_t count_ = -1;
};

} // namespace

// Bus 1, address 5 gives "usb:001:005". libusb's bus numbers and addresses are 8-bit, so each fits
// 3 digits and the path is always 11 characters.
std::string libusbDevicePath(unsigned bus, unsigned address) {
    char text[32];
    std::snprintf(text, sizeof text, "usb:%03u:%03u", bus, address);
    return text;
}

std::optional<std::pair<unsigned, unsigned>> parseLibusbDevicePath(const std::string& path) {
    // 4 for "usb:", 3 digits, the colon at index 7, and 3 digits: exactly the form
    // libusbDevicePath writes. "usb:1:5" is rejected.
    if (path.size() != 11 || path.compare(0, 4, "usb:") != 0 || path[7] != ':') return std::nullopt;
    // Reads three decimal digits starting at `at`; any non-digit gives nothing. "usb:001:005"
    // yields bus 1 and address 5; the most is 999, so no overflow.
    auto number = [&](std::size_t at) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + 3; ++i) {
            if (path[i] < '0' || path[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(path[i] - '0');
        }
        return value;
    };
    const auto bus = number(4);
    const auto address = number(8);
    if (!bus || !address) return std::nullopt;
    return std::make_pair(*bus, *address);
}

// Three error codes get advice of their own; the busy advice depends on the step. Any other code
// gets a generic message naming the step that failed.
std::string libusbOpenHint(int error, LibusbOpenStep step, const std::string& path, UsbId id) {
    const std::string who = "the scanner (USB " + usbIdText(id) + ") at " + path;
    switch (error) {
    // The rule matches the exact vendor and product, written as four lowercase hex digits, and
    // tags the device for access by the logged-in user.
    case LIBUSB_ERROR_ACCESS:
        return who +
               " is present, but this user may not open it. Give the logged-in user access with "
               "a udev rule: write the line\n"
               "  SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" +
               hex4(id.vendor) + "\", ATTR{idProduct}==\"" + hex4(id.product) +
               "\", TAG+=\"uaccess\"\n"
               "into the file /etc/udev/rules.d/70-kelvo.rules, run "
               "'sudo udevadm control --reload-rules', then unplug the scanner and plug it "
               "in again. Or run this program as root.";
    case LIBUSB_ERROR_BUSY:
        // Busy at claiming or at selecting the alternate setting means another program holds the
        // interface; busy at the other steps gets the generic busy text with libusb's own.
        if (step == LibusbOpenStep::Claim || step == LibusbOpenStep::SetAlternate)
            return who + " is in use: another program has claimed its USB interface. Close that program "
                         "(another copy of Kelvo Transfer, or a USB tool) and try again.";
        return who + " is busy: " + errorText(error) + ". Close any other program that uses it and try again.";
    case LIBUSB_ERROR_NO_DEVICE:
    // Both codes are read as the device having left between finding and opening.
    case LIBUSB_ERROR_NOT_FOUND:
        return who + " is gone: it was unplugged or switched off while it was being opened. Plug it in, "
                     "switch it on and try again.";
    default: break;
    }
    // E.g. LIBUSB_ERROR_IO at Claim gives "libusb could not claim the interface of the scanner
    // (USB 04b4:8613) at usb:001:005 (LIBUSB_ERROR_IO: …)."
    const char* what = "open";
    switch (step) {
    case LibusbOpenStep::Open: what = "open"; break;
    case LibusbOpenStep::Configure: what = "select the configuration of"; break;
    case LibusbOpenStep::Claim: what = "claim the interface of"; break;
    case LibusbOpenStep::SetAlternate: what = "select the alternate setting of"; break;
    }
    return std::string("libusb could not ") + what + " " + who + " (" + errorText(error) +
           "). Unplug the scanner, plug it in again and retry.";
}

// ---------------------------------------------------------------------------------------------
// The context

LibusbContext::~LibusbContext() {
    // ctx_ is only set by a successful init, so a context that never started is not exited.
    if (ctx_) libusb_exit(ctx_);
}

// Idempotent: a started context is kept. After a failure ctx_ stays null, so a later call tries
// again; findDevice and openDevice both rely on this.
int LibusbContext::init() {
    if (ctx_) return LIBUSB_SUCCESS;
    libusb_context* ctx = nullptr;
    const int rc = libusb_init(&ctx);
    if (rc != LIBUSB_SUCCESS) return rc;
    ctx_ = ctx;
    return LIBUSB_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The port

LibusbPort::LibusbPort(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, int interfaceNumber)
    : context_(std::move(context)), handle_(handle), interface_(interfaceNumber) {
    // Each chunk knows its port so the static callback can reach it through user_data. A failed
    // allocation leaves the transfer null, and armRead then refuses every read.
    for (Chunk& chunk : chunks_) {
        chunk.port = this;
        chunk.transfer = libusb_alloc_transfer(0);
    }
}

LibusbPort::~LibusbPort() {
    // Cancels and reaps any read first, so no transfer still writes into the caller's buffer when
    // the port goes.
    cancelRead();
    if (!abandoned_) {
        // A transfer libusb never gave back may still be referenced by it: those are left alone.
        for (Chunk& chunk : chunks_)
            libusb_free_transfer(chunk.transfer);
    }
    // The interface is released before the handle is closed; with auto-detach set by openDevice,
    // the release re-attaches any kernel driver.
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
}

bool LibusbPort::writeBlock(std::span<const std::uint8_t, kBlockSize> block) {
    if (abandoned_) return false;
    // Copied because libusb_bulk_transfer takes a non-const data pointer.
    TBuffer_512B copy;
    std::copy(block.begin(), block.end(), copy.begin());
    int sent = 0;
    // A synchronous transfer with kWriteWait as its timeout in milliseconds; a partial send counts
    // as failure.
    const int rc = libusb_bulk_transfer(handle_, kEndpointOut, copy.data(), static_cast<int>(copy.size()), &sent,
                                        static_cast<unsigned>(kWriteWait.count()));
    // Only a missing device marks the port gone; timeouts and stalls just fail this write.
    if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
    return rc == LIBUSB_SUCCESS && sent == static_cast<int>(copy.size());
}

bool LibusbPort::armRead(std::span<std::uint8_t> buffer) {
    // A read that is armed or ended but not yet waited for must be waited for or cancelled first.
    if (abandoned_ || state_ != State::Idle) return false;
    for (Chunk& chunk : chunks_)
        if (!chunk.transfer) return false; // out of memory when the port was made
    // Per-read accounting starts afresh; outcome_ holds Completed until something ends the read
    // otherwise.
    buffer_ = buffer;
    nextOffset_ = 0;
    delivered_ = 0;
    contiguous_ = true;
    outcome_ = ReadStatus::Completed;
    // An empty buffer touches no libusb call: the next wait returns Completed with 0 bytes.
    if (buffer.empty()) {
        state_ = State::Ending; // nothing to read: complete at once
        return true;
    }
    state_ = State::Streaming;
    submitMore();
    // Armed only when at least one chunk is in flight and no submission ended the read.
    if (state_ == State::Streaming && !queued_.empty()) return true;
    // Not armed: nothing could be submitted, or the device went while submitting.
    if (state_ == State::Streaming) endRead(ReadStatus::Failed);
    retire();
    state_ = State::Idle;
    return false;
}

ReadResult LibusbPort::waitReadUnless(std::optional<Millis> limit, const std::function<bool()>& stop) {
    // Waiting without an armed read fails with 0 bytes.
    if (state_ == State::Idle) return {ReadStatus::Failed, 0};
    const auto deadline = limit ? SteadyClock::now() + *limit : SteadyClock::time_point::max();
    // With a stop callback, events are handled in kStopPollInterval slices so stop() is checked
    // that often; without one, 1 s slices only recheck the deadline. A 2500 ms limit then waits 1
    // s, 1 s and 0.5 s.
    const SteadyClock::duration slice = stop ? SteadyClock::duration(kStopPollInterval) : std::chrono::seconds(1);
    while (state_ == State::Streaming) {
        const auto now = SteadyClock::now();
        // Deadline or stop ends the read as TimedOut; the bytes that arrived in order are still
        // reported.
        if (now >= deadline || (stop && stop())) {
            endRead(ReadStatus::TimedOut);
            break;
        }
        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
            std::min<SteadyClock::duration>(deadline - now, slice));
        // A remainder under 1 µs truncates to 0, which would make libusb poll without waiting; it
        // is raised to 1 µs.
        if (wait.count() <= 0) wait = std::chrono::microseconds(1);
        // A libusb error in event handling fails the read, unless a callback ended it already.
        if (!handleEvents(wait)) {
            if (state_ == State::Streaming) endRead(ReadStatus::Failed);
        }
    }
    // delivered_ can still grow here: account counts the bytes of chunks that come back while the
    // read is Ending.
    retire();
    state_ = State::Idle;
    return {outcome_, delivered_};
}

// Idle is a no-op; a Streaming read fails; an Ending read keeps its outcome. Either way the chunks
// are reaped before returning.
void LibusbPort::cancelRead() {
    if (state_ == State::Idle) return;
    if (state_ == State::Streaming) endRead(ReadStatus::Failed);
    retire();
    state_ = State::Idle;
}

// Always succeeds and sends nothing to the device.
bool LibusbPort::setTransferSize(const SET_TRANSFER_SIZE_INFO&) {
    return true; // libusb has no such setting; the trace shows the request
}

// libusb runs this from within event handling on the thread calling handleEvents, so completed and
// account never race the port's other methods.
void LibusbPort::onTransfer(libusb_transfer* transfer) {
    auto* chunk = static_cast<Chunk*>(transfer->user_data);
    chunk->port->completed(*chunk);
}

void LibusbPort::completed(Chunk& chunk) {
    chunk.done = true;
    // Status and length are copied out so the transfer can be refilled by submitMore.
    chunk.status = chunk.transfer->status;
    if (chunk.status == LIBUSB_TRANSFER_NO_DEVICE) gone_ = true;
    // A negative actual_length is counted as 0 bytes.
    chunk.actual = static_cast<std::size_t>(std::max(chunk.transfer->actual_length, 0));
    account();
}

// Takes the finished chunks at the front of the queue, in order: usbfs completes the transfers of
// one endpoint in the order they were submitted, so the front is the one that ends first.
void LibusbPort::account() {
    // Only the front is taken: if chunks A, B and C are in flight and B finishes first, nothing is
    // accounted until A is done, and then A and B together.
    while (!queued_.empty() && queued_.front()->done) {
        Chunk& chunk = *queued_.front();
        queued_.pop_front();
        // Cleared so the slot can be submitted again.
        chunk.done = false;
        // Bytes are counted only up to the first short chunk. With a 3 MiB buffer and a first
        // chunk of 600 KiB, delivered_ stays 600 KiB: later chunks sit past a gap, whatever they
        // hold.
        if (contiguous_) {
            delivered_ += std::min(chunk.actual, chunk.length);
            if (chunk.actual < chunk.length) contiguous_ = false;
        }
        // Once the read is Ending, chunks are only counted and popped.
        if (state_ != State::Streaming) continue; // retiring: only the bytes count
        if (chunk.status == LIBUSB_TRANSFER_COMPLETED) {
            if (chunk.actual < chunk.length) endRead(ReadStatus::Completed); // a short packet ends the read
        } else {
            contiguous_ = false;
            endRead(ReadStatus::Failed); // error, stall, overflow, device gone, or cancelled by someone else
        }
    }
    if (state_ != State::Streaming) return;
    // Every byte submitted and every chunk accounted: a 2.5 MiB buffer ends here after chunks of
    // 1, 1 and 0.5 MiB.
    if (queued_.empty() && nextOffset_ >= buffer_.size()) {
        endRead(ReadStatus::Completed);
        return;
    }
    // Refills the slots freed by the chunks just accounted.
    submitMore();
}

// Queues chunks until kLibusbChunksInFlight are in flight or the whole buffer is covered. A
// submission that fails while others are in flight (usbfs out of memory) is tried again when one
// of them completes; with none in flight, or with the device gone, the read fails.
bool LibusbPort::submitMore() {
    // Walks the fixed slots and skips queued ones, so no more than kLibusbChunksInFlight are in
    // flight. queued_ keeps submission order, which is also offset order.
    for (Chunk& chunk : chunks_) {
        if (nextOffset_ >= buffer_.size()) break;
        if (std::find(queued_.begin(), queued_.end(), &chunk) != queued_.end()) continue;
        // The last chunk takes whatever is left of the buffer. Timeout 0 means libusb never times
        // the transfer out; waitReadUnless keeps the time.
        const std::size_t length = std::min(kLibusbChunkBytes, buffer_.size() - nextOffset_);
        libusb_fill_bulk_transfer(chunk.transfer, handle_, kEndpointIn, buffer_.data() + nextOffset_,
                                  static_cast<int>(length), &LibusbPort::onTransfer, &chunk, 0);
        chunk.length = length;
        chunk.done = false;
        const int rc = libusb_submit_transfer(chunk.transfer);
        if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        if (rc != LIBUSB_SUCCESS) {
            // When other chunks are in flight, the slot stays free and account tries it again
            // after the next completion.
            if (rc == LIBUSB_ERROR_NO_DEVICE || queued_.empty()) endRead(ReadStatus::Failed);
            return false;
        }
        queued_.push_back(&chunk);
        nextOffset_ += length;
    }
    return true;
}

// The read has its outcome: cancel what is still in flight. The cancellations are reaped by retire().
void LibusbPort::endRead(ReadStatus outcome) {
    // Chunks already done stay in queued_ until account pops them; only the unfinished ones are
    // cancelled.
    state_ = State::Ending;
    outcome_ = outcome;
    for (Chunk* chunk : queued_)
        if (!chunk->done) libusb_cancel_transfer(chunk->transfer); // NOT_FOUND: already on its way back
}

// Handles events until libusb has given back every transfer of the read, so that it will not
// touch the buffer again and no late completion can be taken for a later read.
void LibusbPort::retire() {
    // Pumps events in 100 ms steps; account pops each chunk that comes back. After kRetireLimit
    // the port is abandoned: it refuses further reads and writes, and its destructor leaves the
    // transfers unfreed.
    const auto giveUp = SteadyClock::now() + kRetireLimit;
    while (!queued_.empty()) {
        if (SteadyClock::now() >= giveUp) {
            std::cerr << "kelvo: libusb did not give back " << queued_.size()
                      << " cancelled transfer(s) of endpoint 0x86; the scanner's port is closed for further use\n";
            abandoned_ = true;
            queued_.clear();
            return;
        }
        handleEvents(std::chrono::milliseconds(100));
    }
}

bool LibusbPort::handleEvents(std::chrono::microseconds wait) {
    // E.g. 1500000 µs becomes 1 s and 500000 µs.
    timeval tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(wait.count() / 1000000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>(wait.count() % 1000000);
    // With no completion flag, this returns after one round of events or when the timeout passes.
    const int rc = libusb_handle_events_timeout_completed(context_->get(), &tv, nullptr);
    // A timeout or an interrupted wait is not an error; the caller's loop decides whether to go
    // on.
    return rc == LIBUSB_SUCCESS || rc == LIBUSB_ERROR_INTERRUPTED || rc == LIBUSB_ERROR_TIMEOUT;
}

// ---------------------------------------------------------------------------------------------
// Finding, and the removal watch

namespace {

// The path of the first device with the scanner's USB id, in libusb's order.
std::optional<std::string> firstScanner(libusb_context* ctx, UsbId id) {
    // The first match in libusb's list order; with two scanners only that one is ever found.
    // Devices whose descriptor cannot be read are skipped.
    DeviceList list(ctx);
    for (libusb_device* device : list.devices()) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
        if (descriptor.idVendor != id.vendor || descriptor.idProduct != id.product) continue;
        return libusbDevicePath(libusb_get_bus_number(device), libusb_get_device_address(device));
    }
    return std::nullopt;
}

// libusb's hotplug notices for the scanner's USB id, handled on a thread of the watch's own.
class HotplugWatch final : public DeviceWatch {
public:
    // The watch does nothing until start succeeds.
    HotplugWatch(std::shared_ptr<LibusbContext> context, std::function<void()> removed)
        : context_(std::move(context)), removed_(std::move(removed)) {}

    // False when libusb refuses the callback.
    bool start(UsbId id) {
        // Only departures of the exact vendor and product are asked for, of any device class.
        const int rc = libusb_hotplug_register_callback(
            context_->get(), LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS, id.vendor, id.product,
            LIBUSB_HOTPLUG_MATCH_ANY, &HotplugWatch::onEvent, this, &handle_);
        if (rc != LIBUSB_SUCCESS) return false;
        // Events are handled in 100 ms slices so the loop sees stop_ within about that long.
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                timeval tv{0, 100000};
                (void)libusb_handle_events_timeout_completed(context_->get(), &tv, nullptr);
            }
        });
        return true;
    }

    ~HotplugWatch() override {
        // A watch that never started has no thread to stop and no callback to deregister.
        if (!thread_.joinable()) return;
        // Set before deregistering, so the thread leaves its loop once the deregistration wakes
        // it.
        stop_.store(true);
        libusb_hotplug_deregister_callback(context_->get(), handle_); // also wakes the event handling
        thread_.join();
    }
    HotplugWatch(const HotplugWatch&) = delete;
    HotplugWatch& operator=(const HotplugWatch&) = delete;

private:
    static int LIBUSB_CALL onEvent(libusb_context*, libusb_device*, libusb_hotplug_event event, void* self) {
        // Runs on the watch's thread, so `removed` is called there. Returning 0 keeps the callback
        // registered for every later removal.
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) static_cast<HotplugWatch*>(self)->removed_();
        return 0; // stay registered
    }

    std::shared_ptr<LibusbContext> context_;
    std::function<void()> removed_;
    libusb_hotplug_callback_handle handle_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The backend

LibusbBackend::LibusbBackend(Clock& clock, UsbId id)
    : clock_(clock), id_(id), context_(std::make_shared<LibusbContext>()),
      notices_(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) ? LibusbNotices::Hotplug : LibusbNotices::Polling) {}

bool LibusbBackend::initLib() {
    return context_->init() == LIBUSB_SUCCESS;
}

bool LibusbBackend::findDevice(std::string& p_path, int p_typ) {
    // Only the scanner's interface class selector is known to this route; any other gives false.
    if (p_typ != kScannerInterfaceClass) return false;
    if (!initLib()) return false;
    const auto path = firstScanner(context_->get(), id_);
    if (!path) return false;
    p_path = *path;
    return true;
}

std::unique_ptr<DeviceWatch> LibusbBackend::watchRemovals(std::function<void()> removed) {
    // A new context per watch, separate from the one the ports use.
    auto context = std::make_shared<LibusbContext>();
    if (context->init() != LIBUSB_SUCCESS) return nullptr;
    if (notices_ == LibusbNotices::Hotplug) {
        auto watch = std::make_unique<HotplugWatch>(context, removed);
        // Falls back to polling when libusb refuses the hotplug callback as well.
        if (watch->start(id_)) return watch;
    }
    // Captured by value, so the polling check does not refer to the backend.
    const UsbId id = id_;
    return std::make_unique<PollingWatch>([context, id] { return firstScanner(context->get(), id).has_value(); },
                                          std::move(removed));
}

std::unique_ptr<UsbPort> LibusbBackend::openDevice(const std::string& p_path) {
    const auto where = parseLibusbDevicePath(p_path);
    if (!where)
        throw UsbOpenError("\"" + p_path +
                           "\" does not name a USB device (a libusb path reads usb:BUS:ADDRESS, "
                           "as the search for the scanner gives it).");
    // Started here too, so a path can be opened without a prior search.
    if (const int rc = context_->init(); rc != LIBUSB_SUCCESS)
        throw UsbOpenError("libusb could not be started (" + errorText(rc) + ").");

    DeviceList list(context_->get());
    if (!list.ok()) throw UsbOpenError("libusb could not list the USB devices (" + errorText(list.error()) + ").");
    libusb_device* device = nullptr;
    for (libusb_device* d : list.devices()) {
        // The device at that bus address may be another one since a replug, hence the id check
        // below.
        if (libusb_get_bus_number(d) == where->first && libusb_get_device_address(d) == where->second) {
            device = d;
            break;
        }
    }
    if (!device)
        throw UsbOpenError("no USB device is at " + p_path + " any more: the scanner (USB " + usbIdText(id_) +
                           ") was unplugged or switched off. Plug it in, switch it on and try again.");
    libusb_device_descriptor descriptor{};
    // A device whose descriptor cannot be read is not rejected here; the endpoint search decides.
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
        (descriptor.idVendor != id_.vendor || descriptor.idProduct != id_.product))
        throw UsbOpenError("the USB device at " + p_path + " is " + hex4(descriptor.idVendor) + ":" +
                           hex4(descriptor.idProduct) + ", not the scanner (USB " + usbIdText(id_) +
                           "). Look for the scanner again.");

    int activeConfiguration = -1;
    const auto place = findEndpoints(device, activeConfiguration);
    if (!place)
        throw UsbOpenError("the USB device " + usbIdText(id_) + " at " + p_path +
                           " has no interface with the scanner's bulk endpoints 0x02 (OUT) and 0x86 (IN): it is "
                           "not a Kelvo scanner, or its firmware is not running. Check the USB id (--usb-id or "
                           "KELVO_USB_ID) and switch the scanner off and on again.");

    libusb_device_handle* handle = nullptr;
    if (const int rc = libusb_open(device, &handle); rc != LIBUSB_SUCCESS)
        throw UsbOpenError(libusbOpenHint(rc, LibusbOpenStep::Open, p_path, id_));
    // Closes the handle before throwing, so no later step leaks it; it never returns.
    auto fail = [&](int rc, LibusbOpenStep step) {
        libusb_close(handle);
        throw UsbOpenError(libusbOpenHint(rc, step, p_path, id_));
    };
    // A kernel driver bound to the interface is detached on claim and re-attached on release.
    // Not every platform can (LIBUSB_ERROR_NOT_SUPPORTED): then the claim tells.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    // The configuration is only set when the endpoints lie in a configuration other than the
    // active one, or when the active one is unknown (-1).
    if (place->configuration != activeConfiguration) {
        if (const int rc = libusb_set_configuration(handle, place->configuration); rc != LIBUSB_SUCCESS)
            fail(rc, LibusbOpenStep::Configure);
    }
    if (const int rc = libusb_claim_interface(handle, place->interfaceNumber); rc != LIBUSB_SUCCESS)
        fail(rc, LibusbOpenStep::Claim);
    // Alternate setting 0 is left as it is.
    if (place->alternate != 0) {
        if (const int rc = libusb_set_interface_alt_setting(handle, place->interfaceNumber, place->alternate);
            rc != LIBUSB_SUCCESS) {
            // fail only closes the handle, so the claim is undone here first.
            libusb_release_interface(handle, place->interfaceNumber);
            fail(rc, LibusbOpenStep::SetAlternate);
        }
    }
    // The port shares the backend's context and takes over the handle with its claimed interface.
    return std::make_unique<LibusbPort>(context_, handle, place->interfaceNumber);
}

} // namespace kelvo
