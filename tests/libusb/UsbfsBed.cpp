/*
 * Emulates a USB device at the usbfs ioctl level under umockdev. UsbfsBed writes sysfs and udev
 * records for a root hub and devices into a umockdev testbed, and each EmulatedDevice attaches an
 * ioctl handler to its /dev/bus/usb node. OUT urbs complete at submission by handing their block
 * to the FarEnd; IN urbs wait in a queue that progress() fills from the far end's replies, driven
 * both by ioctls and by a pump thread. One mutex guards the queues, the armed faults and the
 * records the tests read back. Faults are armed beforehand and fire once, on the urb they match.
 */
#include "libusb/UsbfsBed.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kelvo::test {

namespace {

// Little-endian, as USB descriptor fields are.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Two lowercase hex digits per byte for umockdev's descriptors line; the 4-byte buffer holds the
// two digits and the terminator.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

usbdevfs_urb* urbOf(UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                                        USBDEVFS_CAP_ZERO_PACKET;

} // namespace

std::vector<std::uint8_t> DeviceDescription::descriptors() const {
    // An 18-byte USB 2.0 device descriptor with class 0 and a 64-byte control packet; vendor and
    // product follow, then bcdDevice 0x0100, no strings and one configuration.
    std::vector<std::uint8_t> d{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40};
    put16(d, vendor);
    put16(d, product);
    d.insert(d.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x01});
    // The configuration's total length counts 9 bytes for itself, plus 9 per interface alternate
    // and 7 per endpoint: one alternate with two endpoints gives 9 + 9 + 14 = 32.
    std::size_t total = 9;
    for (const auto& alt : alternates)
        total += 9 + 7 * alt.size();
    d.insert(d.end(), {0x09, 0x02});
    put16(d, static_cast<unsigned>(total));
    // One interface, configuration value 1, bus-powered (0x80), maximum power 0x32 in 2 mA units,
    // which is 100 mA.
    d.insert(d.end(), {0x01, 0x01, 0x00, 0x80, 0x32});
    for (std::size_t a = 0; a < alternates.size(); ++a) {
        // Each alternate is interface 0, alternate setting a, of the vendor-specific class 0xFF.
        d.insert(d.end(), {0x09, 0x04, 0x00, static_cast<std::uint8_t>(a),
                           static_cast<std::uint8_t>(alternates[a].size()), 0xFF, 0x00, 0x00, 0x00});
        for (std::uint8_t ep : alternates[a])
            d.insert(d.end(), {0x07, 0x05, ep, 0x02, 0x00, 0x02, 0x00});
    }
    return d;
}

// ---------------------------------------------------------------------------------------------

EmulatedDevice::EmulatedDevice(UsbfsBed& bed, unsigned bus, unsigned devnum, FarEnd* end) : bed_(bed), end_(end) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, devnum);
    node_ = node;
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect_after(handler_, "handle-ioctl", G_CALLBACK(&EmulatedDevice::onIoctl), this);
    GError* error = nullptr;
    // A throwing constructor runs no destructor, so the handler reference is dropped here before
    // the throw.
    if (!umockdev_testbed_attach_ioctl(bed_.testbed(), node_.c_str(), handler_, &error)) {
        const std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        g_object_unref(handler_);
        throw std::runtime_error("umockdev_testbed_attach_ioctl " + node_ + ": " + text);
    }
    // The pump starts only after attachment succeeded, so a throw never leaves a joinable thread
    // behind.
    pump_ = std::thread([this] { pump(); });
}

// stop_ is set under the lock and the pump woken so it leaves its wait; it is joined before the
// urbs are released, so it never touches a freed buffer.
EmulatedDevice::~EmulatedDevice() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    pump_.join();
    umockdev_testbed_detach_ioctl(bed_.testbed(), node_.c_str(), nullptr);
    for (auto* list : {&waitingIn_, &finished_})
        for (Urb& urb : *list)
            release(urb);
    g_object_unref(handler_);
}

// Drops both GObject references and nulls them, so a second release of the same copy does nothing.
void EmulatedDevice::release(Urb& urb) {
    if (urb.buffer) g_object_unref(urb.buffer);
    if (urb.data) g_object_unref(urb.data);
    urb.buffer = urb.data = nullptr;
}

// A nonzero error makes every later claim fail with it; the claims are still recorded.
void EmulatedDevice::refuseClaims(int error) {
    std::lock_guard lock(mutex_);
    claimErrno_ = error;
}

// Arms one fault for the nth IN urb of exactly the given length, fired after `after` bytes of it
// have arrived; arming again replaces any fault not yet fired.
void EmulatedDevice::goneDuring(UrbMatch urb, std::size_t after) {
    std::lock_guard lock(mutex_);
    inFault_ = PendingFault{Fault::Gone, urb, after, 0};
}

void EmulatedDevice::haltInDuring(UrbMatch urb, std::size_t after) {
    std::lock_guard lock(mutex_);
    inFault_ = PendingFault{Fault::Halt, urb, after, 0};
}

// Stalls the nth command block carrying `code`, then every OUT urb after it, until endpoint 0x02's
// halt is cleared.
void EmulatedDevice::haltOutAt(std::uint8_t code, unsigned nth) {
    std::lock_guard lock(mutex_);
    outHalt_ = OutHalt{code, nth, 0};
}

// Woken, the pump runs progress() and ends every waiting IN urb with -ESHUTDOWN.
void EmulatedDevice::unplug() {
    {
        std::lock_guard lock(mutex_);
        goOffTheBus();
    }
    wake_.notify_all();
}

// Callers hold the mutex; the far end hears of the unplugging only once.
void EmulatedDevice::goOffTheBus() {
    if (gone_) return;
    gone_ = true;
    end_->unplugged();
}

bool EmulatedDevice::gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

std::vector<unsigned> EmulatedDevice::clearedHalts() const {
    std::lock_guard lock(mutex_);
    return clearedHalts_;
}

// Trampoline for the GLib signal: TRUE tells umockdev the ioctl is handled, FALSE leaves it
// unanswered here.
int EmulatedDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<EmulatedDevice*>(self)->handle(client) ? TRUE : FALSE;
}

bool EmulatedDevice::handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Completes the ioctl with a result and errno, and reports it handled.
    auto done = [&](long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
        return true;
    };
    auto resolved = [&](std::size_t length) { return umockdev_ioctl_data_resolve(arg, 0, length, nullptr); };
    auto readUnsigned = [&]() {
        UMockdevIoctlData* d = resolved(sizeof(unsigned));
        // An unreadable argument reads as ~0u, which matches no interface or endpoint.
        const unsigned value = d ? *reinterpret_cast<unsigned*>(d->data) : ~0u;
        if (d) g_object_unref(d);
        return value;
    };

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = resolved(sizeof(std::uint32_t));
        if (!d) return done(-1, EFAULT);
        *reinterpret_cast<std::uint32_t*>(d->data) = kCapabilities;
        g_object_unref(d);
        return done(0, 0);
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: {
        // Both begin with the interface number.
        const unsigned iface = readUnsigned();
        std::lock_guard lock(mutex_);
        claims_.push_back(iface);
        return claimErrno_ ? done(-1, claimErrno_) : done(0, 0);
    }
    case USBDEVFS_RELEASEINTERFACE: {
        const unsigned iface = readUnsigned();
        std::lock_guard lock(mutex_);
        releases_.push_back(iface);
        return done(0, 0);
    }
    case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* d = resolved(sizeof(usbdevfs_setinterface));
        if (!d) return done(-1, EFAULT);
        const auto* s = reinterpret_cast<usbdevfs_setinterface*>(d->data);
        {
            std::lock_guard lock(mutex_);
            setInterfaces_.emplace_back(s->interface, s->altsetting);
        }
        g_object_unref(d);
        return done(0, 0);
    }
    case USBDEVFS_CLEAR_HALT: {
        const unsigned endpoint = readUnsigned();
        std::lock_guard lock(mutex_);
        clearedHalts_.push_back(endpoint);
        // Only clearing 0x86 or 0x02 lifts a halt; any other endpoint is just recorded.
        if (endpoint == 0x86) inHalted_ = false;
        if (endpoint == 0x02) outHalted_ = false;
        return done(0, 0);
    }
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETCONFIGURATION: return done(0, 0);
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL: return done(-1, ENODATA); // no kernel driver to look up or to re-attach

    case USBDEVFS_SUBMITURB: {
        Urb urb;
        urb.data = resolved(sizeof(usbdevfs_urb));
        if (!urb.data) return done(-1, EFAULT);
        usbdevfs_urb* u = urbOf(urb.data);
        // A negative buffer length counts as 0.
        urb.length = static_cast<std::size_t>(std::max(u->buffer_length, 0));
        urb.in = (u->endpoint & 0x80) != 0;
        urb.buffer = umockdev_ioctl_data_resolve(urb.data, offsetof(usbdevfs_urb, buffer), urb.length, nullptr);
        // Only bulk urbs are taken, and only when their buffer resolves from the urb's buffer
        // field.
        if (!urb.buffer || u->type != USBDEVFS_URB_TYPE_BULK) {
            release(urb);
            return done(-1, EINVAL);
        }
        // The results are zeroed first, so every path below starts from a clean urb.
        u->actual_length = 0;
        u->status = 0;
        std::lock_guard lock(mutex_);
        if (!linkUp()) { // usbfs refuses urbs for a device that is gone
            release(urb);
            return done(-1, ENODEV);
        }
        submitted_.push_back({u->endpoint, urb.length});
        if (!urb.in) {
            std::span<const std::uint8_t> block(urb.buffer->data, urb.length);
            // A block matches when it is longer than 5 bytes, byte 4 is 0x39 and byte 5 is the
            // code; the nth match sets the halt and clears the plan, so it fires once.
            if (outHalt_ && block.size() > 5 && block[4] == 0x39 && block[5] == outHalt_->code &&
                ++outHalt_->seen == outHalt_->nth) {
                outHalted_ = true;
                outHalt_.reset();
            }
            if (outHalted_) { // the device answers the packet with a STALL handshake
                u->actual_length = 0;
                u->status = -EPIPE;
                finished_.push_back(urb);
                return done(0, 0);
            }
            blocksOut_.emplace_back(block.begin(), block.end());
            // OUT urbs finish at once: the full length when the far end took the block, otherwise
            // nothing and -ESHUTDOWN. Either way they wait in finished_ to be reaped.
            const bool arrived = end_->receiveBlock(block);
            u->actual_length = arrived ? u->buffer_length : 0;
            u->status = arrived ? 0 : -ESHUTDOWN;
            finished_.push_back(urb);
        } else {
            // A fault matches on the urb's exact length and on how many urbs of that length came;
            // with {kLibusbChunkBytes, 6} it is the sixth chunk-sized IN urb. faultAfter is
            // clamped to the urb's length.
            if (inFault_ && urb.length == inFault_->urb.length && ++inFault_->seen == inFault_->urb.nth) {
                urb.fault = inFault_->kind;
                urb.faultAfter = std::min(inFault_->after, urb.length);
                inFault_.reset();
            }
            waitingIn_.push_back(urb);
            // The high-water mark of IN urbs waiting at once, reported by maxInUrbsWaiting.
            maxWaitingIn_ = std::max(maxWaitingIn_, waitingIn_.size());
            // The urb may finish at once if its reply is ready; the pump is woken to recompute its
            // wait for the new front urb.
            progress();
            wake_.notify_all();
        }
        return done(0, 0);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        std::unique_lock lock(mutex_);
        // progress() runs first so urbs whose data became ready can be reaped; with none finished
        // both kinds of reap answer EAGAIN at once, never blocking.
        progress();
        if (finished_.empty()) return done(-1, EAGAIN);
        Urb urb = finished_.front();
        finished_.pop_front();
        if (urbOf(urb.data)->status == -ENOENT) ++discardedReaped_;
        // With the urb off the queue, the rest touches only this urb.
        lock.unlock();
        UMockdevIoctlData* ptr = resolved(sizeof(void*));
        if (!ptr) {
            release(urb);
            return done(-1, EFAULT);
        }
        // Returns the urb's own address through the caller's pointer, as usbfs reaping does; the
        // local references go after.
        umockdev_ioctl_data_set_ptr(ptr, 0, urb.data);
        g_object_unref(ptr);
        release(urb);
        return done(0, 0);
    }
    case USBDEVFS_DISCARDURB: {
        std::lock_guard lock(mutex_);
        // The argument is the urb's address itself: umockdev hands it over as the argument's bytes.
        unsigned long address = arg->client_addr;
        // The argument's own bytes, when present, override its client address.
        if (arg->data && arg->data_len >= static_cast<int>(sizeof address))
            std::memcpy(&address, arg->data, sizeof address);
        auto it = std::find_if(waitingIn_.begin(), waitingIn_.end(),
                               [&](const Urb& u) { return u.data->client_addr == address; });
        if (it == waitingIn_.end()) return done(-1, EINVAL); // finished already, or unknown
        usbdevfs_urb* u = urbOf(it->data);
        // The front urb keeps whatever packets had arrived when it was unlinked.
        if (it == waitingIn_.begin())
            u->actual_length =
                static_cast<int>(end_->deliver(std::span<std::uint8_t>(it->buffer->data, it->length)).bytes);
        // -ENOENT marks the urb as unlinked, which discardedReaped counts once it is reaped.
        u->status = -ENOENT;
        finished_.push_back(*it);
        waitingIn_.erase(it);
        ++discards_;
        return done(0, 0);
    }
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", request);
        std::lock_guard lock(mutex_);
        unhandled_.push_back(text);
        return false;
    }
    }
}

void EmulatedDevice::progress() {
    // The device went, or its IN endpoint is halted: usbfs ends the urbs at once.
    const bool off = !linkUp();
    // All waiting IN urbs end together: -ESHUTDOWN once the device is gone, -EPIPE while the IN
    // endpoint is halted.
    if (!waitingIn_.empty() && (off || inHalted_)) {
        for (Urb& urb : waitingIn_)
            urbOf(urb.data)->status = off ? -ESHUTDOWN : -EPIPE;
        finished_.insert(finished_.end(), waitingIn_.begin(), waitingIn_.end());
        waitingIn_.clear();
        return;
    }
    while (!waitingIn_.empty()) {
        Urb& urb = waitingIn_.front();
        // A faulted urb takes its bytes up to the fault, then the fault fires.
        const std::size_t wanted = urb.fault == Fault::None ? urb.length : urb.faultAfter;
        // Waits until the far end has `wanted` bytes due at or before its own now; no answer from
        // readyAt means nothing is coming yet.
        const auto ready = end_->readyAt(wanted);
        if (!ready || *ready > end_->now()) return;
        const auto delivery = end_->deliver(std::span<std::uint8_t>(urb.buffer->data, wanted));
        // No bytes and no end of reply: the urb keeps waiting, unless it wanted none.
        if (delivery.bytes == 0 && !delivery.replyEnded && wanted > 0) return;
        usbdevfs_urb* u = urbOf(urb.data);
        u->actual_length = static_cast<int>(delivery.bytes);
        u->status = 0;
        // A reply that ends short of the fault point finishes the urb normally with what came, and
        // the fault is dropped.
        const Fault fault = delivery.replyEnded && delivery.bytes < wanted ? Fault::None : urb.fault;
        finished_.push_back(urb);
        waitingIn_.pop_front();
        // This urb keeps its bytes but ends with -ESHUTDOWN; the device leaves the bus and the
        // recursive call ends every other waiting urb the same way.
        if (fault == Fault::Gone) {
            u->status = -ESHUTDOWN;
            goOffTheBus();
            progress();
            return;
        }
        // The halted endpoint ends the remaining urbs with -EPIPE, and later ones too, until
        // CLEAR_HALT on 0x86.
        if (fault == Fault::Halt) {
            u->status = -EPIPE;
            inHalted_ = true;
            progress();
            return;
        }
    }
}

// Holds the lock except while waiting. The wait is 2 ms at most, shorter when the front urb's full
// length is due sooner, and 200 µs when it is due now or late, so urbs finish even when no ioctl
// comes.
void EmulatedDevice::pump() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        progress();
        Millis wait{2};
        if (!waitingIn_.empty()) {
            if (const auto ready = end_->readyAt(waitingIn_.front().length))
                wait = std::clamp(*ready - end_->now(), Millis{0}, Millis{2});
        }
        if (wait.count() > 0)
            wake_.wait_for(lock, wait);
        else
            wake_.wait_for(lock, std::chrono::microseconds(200));
    }
}

std::vector<UrbSeen> EmulatedDevice::submitted() const {
    std::lock_guard lock(mutex_);
    return submitted_;
}
std::vector<std::vector<std::uint8_t>> EmulatedDevice::blocksOut() const {
    std::lock_guard lock(mutex_);
    return blocksOut_;
}
std::vector<unsigned> EmulatedDevice::claims() const {
    std::lock_guard lock(mutex_);
    return claims_;
}
std::vector<unsigned> EmulatedDevice::releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
}
std::vector<std::pair<unsigned, unsigned>> EmulatedDevice::setInterfaces() const {
    std::lock_guard lock(mutex_);
    return setInterfaces_;
}
// IN urbs not yet handed back: those waiting plus those finished but not yet reaped.
std::size_t EmulatedDevice::inUrbsPending() const {
    std::lock_guard lock(mutex_);
    std::size_t n = waitingIn_.size();
    for (const Urb& urb : finished_)
        n += urb.in ? 1 : 0;
    return n;
}
std::size_t EmulatedDevice::maxInUrbsWaiting() const {
    std::lock_guard lock(mutex_);
    return maxWaitingIn_;
}
std::size_t EmulatedDevice::discards() const {
    std::lock_guard lock(mutex_);
    return discards_;
}
std::size_t EmulatedDevice::discardedReaped() const {
    std::lock_guard lock(mutex_);
    return discardedReaped_;
}
std::vector<std::string> EmulatedDevice::unhandled() const {
    std::lock_guard lock(mutex_);
    return unhandled_;
}
// The high-water mark restarts at the urbs waiting now, not at zero.
void EmulatedDevice::clearSeen() {
    std::lock_guard lock(mutex_);
    submitted_.clear();
    blocksOut_.clear();
    discards_ = discardedReaped_ = 0;
    maxWaitingIn_ = waitingIn_.size();
}

// ---------------------------------------------------------------------------------------------

UsbfsBed::UsbfsBed() : testbed_(umockdev_testbed_new()) {
    // The testbed's records and ioctl handlers take effect only under umockdev's preload, so
    // without it the bed refuses to start.
    if (!umockdev_in_mock_environment())
        throw std::runtime_error("not under umockdev's preload: run the test through umockdev-wrapper");
}

// The devices go first, each stopping its pump and detaching from the testbed, before the testbed
// itself is released.
UsbfsBed::~UsbfsBed() {
    devices_.clear();
    g_object_unref(testbed_);
}

void UsbfsBed::add(const std::string& sysPath, unsigned bus, unsigned devnum,
                   const std::vector<std::uint8_t>& descriptors) {
    // In the A: lines the escaped \n ends each attribute's value with a newline, as sysfs files
    // do.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "N: bus/usb/%03u/%03u\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: BUSNUM=%03u\n"
                  "E: DEVNUM=%03u\n"
                  "E: DEVNAME=/dev/bus/usb/%03u/%03u\n"
                  "A: busnum=%u\\n\n"
                  "A: devnum=%u\\n\n",
                  bus, devnum, bus, devnum, bus, devnum, bus, devnum);
    const std::string text = "P: " + sysPath + "\n" + numbers +
                             "A: bConfigurationValue=1\\n\n"
                             "A: speed=480\\n\n"
                             "H: descriptors=" +
                             hex(descriptors) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("umockdev_testbed_add_from_string: " + message);
    }
}

// The sysfs path is built as addDevice builds it; the remove event goes out before the record is
// removed. A null device leaves any emulated device where it is.
void UsbfsBed::remove(unsigned bus, unsigned port, EmulatedDevice* device) {
    if (device) device->unplug();
    const std::string sysPath =
        "/sys/devices/usb" + std::to_string(bus) + "/" + std::to_string(bus) + "-" + std::to_string(port);
    umockdev_testbed_uevent(testbed_, sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysPath.c_str());
}

void UsbfsBed::addRootHub(unsigned bus) {
    // A root hub at address 1 whose single alternate holds endpoint 0x81.
    DeviceDescription hub{0x1d6b, 0x0002, {{0x81}}};
    add("/devices/usb" + std::to_string(bus), bus, 1, hub.descriptors());
}

EmulatedDevice* UsbfsBed::addDevice(unsigned bus, unsigned port, unsigned devnum, const DeviceDescription& description,
                                    FarEnd* end) {
    EmulatedDevice* device = nullptr;
    // Without a far end no ioctl handler is attached; only the sysfs record is added. With one,
    // the handler is attached to the node before the record appears.
    if (end) {
        devices_.push_back(std::make_unique<EmulatedDevice>(*this, bus, devnum, end));
        device = devices_.back().get();
    }
    add("/devices/usb" + std::to_string(bus) + "/" + std::to_string(bus) + "-" + std::to_string(port), bus, devnum,
        description.descriptors());
    return device;
}

} // namespace kelvo::test
