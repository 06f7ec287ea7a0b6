#pragma once

// Internals of the stand-in libusb-1.0. Only the libusb_* functions are exported; everything
// here stays inside the library.

#pragma GCC visibility push(default)
#include <libusb-1.0/libusb.h>
#pragma GCC visibility pop

#include "wire/CableMessage.h"
#include "wire/DeviceDeclaration.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace pylune::rig {

using Clock = std::chrono::steady_clock;

// A transfer travels with its book-keeping in front of it, as libusb lays it out, so that
// the public struct (with its trailing iso packet array) stays the caller's to fill.
struct alignas(std::max_align_t) TransferBox {
    std::uint32_t tag;
    bool inFlight;
};

TransferBox* boxOf(libusb_transfer* transfer);

} // namespace pylune::rig

struct libusb_context {
    std::mutex mutex; // guards every field below and those of the context's devices and handles
    std::condition_variable changed;
    int wakeFd = -1;      // an eventfd that interrupts the thread waiting for cable messages
    bool reading = false; // one thread at a time waits on the sockets
    int users = 1;        // libusb_init calls on the default context not yet matched by libusb_exit
    std::set<libusb_device_handle*> handles;
    std::map<std::uint32_t, libusb_device*> devices; // live device objects by cable id
    std::deque<libusb_transfer*> finished;           // completions whose callbacks are due
};

struct libusb_device {
    libusb_context* context = nullptr;
    int references = 0;
    pylune::rig::DeviceRecord record;
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
    int fd = -1;
    bool gone = false;  // the cable hung up: the device was unplugged or the cable stopped
    std::mutex sending; // keeps one Submit and its SubmitMore pieces together
    std::uint32_t nextTag = 1;
    std::map<std::uint32_t, libusb_transfer*> inFlight;
    std::map<std::uint32_t, std::size_t> received; // IN bytes copied so far, by tag
    std::map<std::uint32_t, int> replies;
};

namespace pylune::rig {

libusb_context* contextOf(libusb_context* given); // the default context for null
// Sends one request on `handle` and waits for its reply: a libusb code, or the value it carries.
int request(libusb_device_handle* handle, Kind kind, std::int32_t value = 0, std::uint32_t extra = 0,
            std::uint8_t endpoint = 0);
// Waits until `done` holds (checked under the context's lock), reading the cable meanwhile.
// Runs due transfer callbacks when `runCallbacks`. False when `deadline` passed first.
template <typename Done>
bool waitFor(libusb_context* context, Done done, Clock::time_point deadline, bool runCallbacks);
void wake(libusb_context* context);
void unreference(libusb_device* device);
int transferResult(libusb_transfer_status status);

} // namespace pylune::rig

#include "libusb/EventWait.h"
