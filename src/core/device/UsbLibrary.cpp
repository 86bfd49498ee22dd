/*
 * These free functions are the program's device calls. They route through a DeviceBackend to find
 * and open the scanner, and through `TUSB_Device::aHandle` for everything after. Until
 * USB_Open_Device succeeds, every call that needs the port returns false.
 */
#include "device/UsbLibrary.h"

namespace kelvo {

bool USB_Init_Lib(DeviceBackend& backend) { return backend.initLib(); }

bool USB_Find_Device(DeviceBackend& backend, std::string& p_path, int p_typ) {
    // Selectors outside 0 to 2 are refused before the backend is asked, so `p_path` stays
    // untouched.
    if (p_typ < 0 || p_typ > 2) return false;
    return backend.findDevice(p_path, p_typ);
}

bool USB_Open_Device(DeviceBackend& backend, TUSB_Device& p_device, const std::string& p_path) {
    // The old port is closed and its reply tail dropped before the new open, so a freshly opened
    // device never inherits a tail.
    p_device.aHandle.reset();
    p_device.tail.reset();
    p_device.aHandle = backend.openDevice(p_path);
    if (!p_device.aHandle) throw UsbOpenError("the scanner could not be opened");
    return true;
}

bool USB_Write_Block(TUSB_Device& p_device, const TBuffer_512B& p_block) {
    if (!p_device.aHandle) return false;
    const TBuffer_512B copy = p_block; // the request works on a block of its own
    return p_device.aHandle->writeBlock(copy);
}

bool USB_Send_Command(TUSB_Device& p_device, const TBuffer_512B& p_block) {
    if (!USB_Write_Block(p_device, p_block)) return false;
    // The device's clock paces the trailer, so a simulated clock can skip the 10 ms.
    p_device.clock().sleepFor(Millis{10});
    TBuffer_512B trailer;
    trailer.fill(0xFF);
    (void)USB_Write_Block(p_device, trailer);
    return true;
}

bool USB_Set_Transfer_Size(TUSB_Device& p_device) {
    if (!p_device.aHandle) return false;
    return p_device.aHandle->setTransferSize(kReplyTransferSize);
}

} // namespace kelvo
