/*
 * Provides libusb's context lifecycle and library-wide queries over its own libusb_context. A null
 * context means one shared default: the first libusb_init(NULL) creates it, each later call adds a
 * user, and libusb_exit(NULL) destroys it when the count reaches zero, all under defaultGuard. A
 * context returned through libusb_init belongs to the caller, and libusb_exit destroys it at once.
 * Destroying closes the context's open handles, deletes its devices and closes its eventfd.
 * Hotplug is reported unsupported and logging settings are ignored.
 */
#include "libusb/StandIn.h"

#include <cstdarg>
#include <cstddef>
#include <new>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pylune::rig {
namespace {

std::mutex defaultGuard;
libusb_context* defaultContext = nullptr;

libusb_context* makeContext() {
    auto* context = new (std::nothrow) libusb_context;
    if (!context) return nullptr;
    // Each context gets a non-blocking eventfd; failing to create one fails the whole context.
    context->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (context->wakeFd < 0) {
        delete context;
        return nullptr;
    }
    return context;
}

void destroy(libusb_context* context) {
    // Iterates over a copy, so the loop stays valid if libusb_close removes the handle from the
    // set.
    for (libusb_device_handle* handle : std::set(context->handles))
        libusb_close(handle);
    // Devices still referenced by the caller outlive the context only as dangling objects in
    // real libusb too; ours are freed with it so a leak check sees what the caller forgot.
    for (auto& [id, device] : context->devices)
        delete device;
    ::close(context->wakeFd);
    delete context;
}

} // namespace

libusb_context* contextOf(libusb_context* given) {
    // A null context resolves to the default, read under the lock; the result is null when none is
    // initialised.
    if (given) return given;
    std::lock_guard lock(defaultGuard);
    return defaultContext;
}

TransferBox* boxOf(libusb_transfer* transfer) {
    // The transfer must have been allocated right after its TransferBox, so stepping back one box
    // reaches the header.
    return reinterpret_cast<TransferBox*>(transfer) - 1;
}

} // namespace pylune::rig

using namespace pylune::rig;

namespace {

struct ErrorText {
    int code;
    const char* name;
    const char* description;
};

// libusb names its codes by their enum names; transfer statuses share the positive range.
constexpr ErrorText errorTexts[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/output error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE", "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED", "Operation not supported"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
    {LIBUSB_TRANSFER_ERROR, "LIBUSB_TRANSFER_ERROR", "Transfer error"},
    {LIBUSB_TRANSFER_TIMED_OUT, "LIBUSB_TRANSFER_TIMED_OUT", "Transfer timed out"},
    {LIBUSB_TRANSFER_CANCELLED, "LIBUSB_TRANSFER_CANCELLED", "Transfer cancelled"},
    {LIBUSB_TRANSFER_STALL, "LIBUSB_TRANSFER_STALL", "Transfer stalled"},
    {LIBUSB_TRANSFER_NO_DEVICE, "LIBUSB_TRANSFER_NO_DEVICE", "Device disconnected"},
    {LIBUSB_TRANSFER_OVERFLOW, "LIBUSB_TRANSFER_OVERFLOW", "Transfer overflow"},
};

// Linear search; LIBUSB_SUCCESS and LIBUSB_TRANSFER_COMPLETED both equal 0, hence one shared
// entry.
const ErrorText* findError(int code) {
    for (const ErrorText& text : errorTexts)
        if (text.code == code) return &text;
    return nullptr;
}

constexpr libusb_version version = {1, 0, 26, 0, "", "Pylune test rig"};

} // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
    if (ctx) {
        *ctx = makeContext();
        return *ctx ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_MEM;
    }
    std::lock_guard lock(defaultGuard);
    if (defaultContext) {
        ++defaultContext->users;
        return LIBUSB_SUCCESS;
    }
    defaultContext = makeContext();
    return defaultContext ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_MEM;
}

void libusb_exit(libusb_context* ctx) {
    if (ctx) {
        destroy(ctx);
        return;
    }
    std::lock_guard lock(defaultGuard);
    // An exit without a default context does nothing.
    if (defaultContext && --defaultContext->users == 0) {
        destroy(defaultContext);
        defaultContext = nullptr;
    }
}

int libusb_set_option(libusb_context*, enum libusb_option option, ...) {
    // Every option but USBDK is accepted and ignored.
    return option == LIBUSB_OPTION_USE_USBDK ? LIBUSB_ERROR_NOT_SUPPORTED : LIBUSB_SUCCESS;
}

void libusb_set_debug(libusb_context*, int) {}

void libusb_set_log_cb(libusb_context*, libusb_log_cb, int) {}

const struct libusb_version* libusb_get_version(void) {
    return &version;
}

int libusb_has_capability(uint32_t capability) {
    // Only the capability query itself is reported; hotplug and the other capabilities read as
    // absent.
    return capability == LIBUSB_CAP_HAS_CAPABILITY ? 1 : 0;
}

const char* libusb_error_name(int errcode) {
    const ErrorText* text = findError(errcode);
    return text ? text->name : "**UNKNOWN**";
}

const char* libusb_strerror(int errcode) {
    const ErrorText* text = findError(errcode);
    // Descriptions are given only for codes of 0 or below; positive transfer statuses such as
    // LIBUSB_TRANSFER_STALL get a name from libusb_error_name but "Unknown error" here.
    return text && errcode <= 0 ? text->description : "Unknown error";
}

int libusb_setlocale(const char*) {
    return LIBUSB_SUCCESS;
}

int libusb_hotplug_register_callback(libusb_context*, int, int, int, int, int, libusb_hotplug_callback_fn,
                                     void*, libusb_hotplug_callback_handle*) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

void libusb_hotplug_deregister_callback(libusb_context*, libusb_hotplug_callback_handle) {}

} // extern "C"
