/*
 * Opens device handles and carries out the request-and-reply calls on them. Each open makes its
 * own cable connection and announces the device id with Open. On success it registers the handle
 * in the context so the reading thread polls its socket. request tags a message, sends it under
 * the handle's sending lock, and waits through waitFor until the reading thread files a reply
 * under that tag or the handle goes gone. The kernel-driver calls answer as if no driver is bound
 * and never touch the cable.
 */
#include "libusb/CableLine.h"
#include "libusb/StandIn.h"

#include <unistd.h>

namespace pylune::rig {

// The tag is taken under the context's mutex, but sending happens outside it so a poll round is
// not held up, and the wait runs no callbacks. The reply value is returned as is, so negative
// libusb codes and non-negative results share one channel.
int request(libusb_device_handle* handle, Kind kind, std::int32_t value, std::uint32_t extra,
            std::uint8_t endpoint) {
    libusb_context* context = handle->device->context;
    Header header{kind, endpoint, 0, 0, value, extra};
    {
        std::lock_guard lock(context->mutex);
        if (handle->gone) return LIBUSB_ERROR_NO_DEVICE;
        header.tag = handle->nextTag++;
    }
    {
        std::lock_guard sending(handle->sending);
        // A failed send is reported as a missing device.
        if (!sendMessage(handle->fd, header)) return LIBUSB_ERROR_NO_DEVICE;
    }
    // Waits at most 30 seconds, and a hang-up before the reply ends the wait early.
    const bool answered = waitFor(
        context, [&] { return handle->gone || handle->replies.count(header.tag) > 0; },
        Clock::now() + std::chrono::seconds(30), false);
    std::lock_guard lock(context->mutex);
    const auto reply = handle->replies.find(header.tag);
    // When no reply was filed, a wait that ended because the handle went gone gives NO_DEVICE, and
    // one that ran out gives TIMEOUT.
    if (reply == handle->replies.end()) return answered ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_TIMEOUT;
    const int result = reply->second;
    handle->replies.erase(reply);
    return result;
}

} // namespace pylune::rig

using namespace pylune::rig;

extern "C" {

// The Open reply is read with a blocking receive before the handle is registered, so no reading
// round sees this socket until the open succeeds.
int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    const auto fd = connectToCable();
    if (!fd) return LIBUSB_ERROR_NO_DEVICE;
    Message reply;
    if (!sendMessage(*fd, Header{Kind::Open, 0, 0, 0, static_cast<std::int32_t>(dev->record.id), 0}) ||
        receiveMessage(*fd, reply) != Received::Message || reply.header.kind != Kind::Reply) {
        ::close(*fd);
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // A refusal passes the code from the reply straight to the caller.
    if (reply.header.value != LIBUSB_SUCCESS) {
        ::close(*fd);
        return reply.header.value;
    }
    auto* handle = new libusb_device_handle;
    // The handle holds its own device reference, released in libusb_close.
    handle->device = libusb_ref_device(dev);
    handle->fd = *fd;
    libusb_context* context = dev->context;
    {
        std::lock_guard lock(context->mutex);
        context->handles.insert(handle);
    }
    wake(context); // a thread already waiting on the sockets should wait on this one too
    *dev_handle = handle;
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* dev_handle) {
    if (!dev_handle) return;
    libusb_context* context = dev_handle->device->context;
    {
        std::unique_lock lock(context->mutex);
        // Removed first so that no later round snapshots this socket.
        context->handles.erase(dev_handle);
        // The socket may be in another thread's poll set right now; let that round end first.
        while (context->reading) {
            wake(context);
            context->changed.wait(lock);
        }
        // Pending transfers are only marked not in flight; nothing is queued for their callbacks
        // here.
        for (auto& [tag, transfer] : dev_handle->inFlight)
            boxOf(transfer)->inFlight = false;
    }
    ::close(dev_handle->fd);
    // Released after the lock is dropped, because unreference takes the mutex itself.
    libusb_unref_device(dev_handle->device);
    delete dev_handle;
}

libusb_device* libusb_get_device(libusb_device_handle* dev_handle) {
    return dev_handle->device;
}

// Returns the first matching device that opens. A match that fails to open is skipped and the
// search continues. The list's references are released afterwards, while the returned handle keeps
// its own.
libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vendor_id,
                                                      uint16_t product_id) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count && !handle; ++i) {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(list[i], &descriptor);
        if (descriptor.idVendor == vendor_id && descriptor.idProduct == product_id &&
            libusb_open(list[i], &handle) != LIBUSB_SUCCESS)
            handle = nullptr;
    }
    // A negative count means no list was allocated.
    if (count >= 0) libusb_free_device_list(list, 1);
    return handle;
}

// On success, request returns the configuration value itself.
int libusb_get_configuration(libusb_device_handle* dev_handle, int* config) {
    const int result = request(dev_handle, Kind::GetConfiguration);
    if (result < 0) return result;
    *config = result;
    return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
    return request(dev_handle, Kind::SetConfiguration, configuration);
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
    return request(dev_handle, Kind::ClaimInterface, interface_number);
}

int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
    return request(dev_handle, Kind::ReleaseInterface, interface_number);
}

int libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                     int alternate_setting) {
    return request(dev_handle, Kind::SetAltSetting, interface_number,
                   static_cast<std::uint32_t>(alternate_setting));
}

int libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint) {
    return request(dev_handle, Kind::ClearHalt, 0, 0, endpoint);
}

int libusb_reset_device(libusb_device_handle* dev_handle) {
    return request(dev_handle, Kind::ResetDevice);
}

// No kernel driver ever binds to a device on the cable.
int libusb_kernel_driver_active(libusb_device_handle*, int) {
    return 0;
}

int libusb_detach_kernel_driver(libusb_device_handle*, int) {
    return LIBUSB_ERROR_NOT_FOUND;
}

int libusb_attach_kernel_driver(libusb_device_handle*, int) {
    return LIBUSB_ERROR_NOT_FOUND;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
    // Accepted without effect, since no driver is ever bound.
    return LIBUSB_SUCCESS;
}

} // extern "C"
