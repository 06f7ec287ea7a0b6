/*
 * Runs the event side of the library. One thread at a time takes the reading role: it polls the
 * context's eventfd and every live handle socket with the lock released, then relocks and
 * dispatches what arrived. Dispatch files replies for request, copies IN data into pending
 * transfers, and on Complete or a closed socket moves transfers to the context's finished queue.
 * runFinished drains that queue with the mutex released around each callback, so callbacks may
 * call back into the library. The libusb_handle_events calls each run one bounded waitFor round
 * followed by a final drain.
 */
#include "libusb/StandIn.h"
#include "wire/WaitTime.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pylune::rig {
namespace {

// Called with the context's mutex held. Unknown tags are ignored, so a Complete for a transfer
// that already finished or was dropped by libusb_close does nothing. The callback itself runs
// later, from runFinished.
void finish(libusb_context* context, libusb_device_handle* handle, std::uint32_t tag,
            libusb_transfer_status status, int moved) {
    const auto found = handle->inFlight.find(tag);
    if (found == handle->inFlight.end()) return;
    libusb_transfer* transfer = found->second;
    handle->inFlight.erase(found);
    handle->received.erase(tag);
    // Clearing the box flag here lets the callback resubmit the same transfer.
    boxOf(transfer)->inFlight = false;
    transfer->status = status;
    transfer->actual_length = moved;
    context->finished.push_back(transfer);
}

// Marks the handle gone so new requests and submissions fail. It then finishes each pending
// transfer as NO_DEVICE, using the IN bytes already copied as its length. Each finish erases the
// first entry, so the loop ends when the map is empty.
void hangUp(libusb_context* context, libusb_device_handle* handle) {
    handle->gone = true;
    while (!handle->inFlight.empty()) {
        const auto& [tag, transfer] = *handle->inFlight.begin();
        // For example, if 40 bytes of a 64-byte IN transfer had arrived, actual_length becomes 40.
        finish(context, handle, tag, LIBUSB_TRANSFER_NO_DEVICE, static_cast<int>(handle->received[tag]));
    }
}

// Called with the context's mutex held, in arrival order for each socket.
void dispatch(libusb_context* context, libusb_device_handle* handle, const Message& message) {
    const Header& header = message.header;
    switch (header.kind) {
    case Kind::Reply:
        // request erases the entry once it reads it, and a repeated tag overwrites the earlier
        // value.
        handle->replies[header.tag] = header.value;
        break;
    case Kind::TransferData: {
        const auto found = handle->inFlight.find(header.tag);
        if (found == handle->inFlight.end()) break;
        libusb_transfer* transfer = found->second;
        // A control transfer's buffer starts with the setup packet, so data lands after it and
        // room excludes it. For example, a 72-byte control buffer gives room 64.
        const std::size_t setup =
            transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL ? LIBUSB_CONTROL_SETUP_SIZE : 0;
        const std::size_t room = static_cast<std::size_t>(std::max(transfer->length, 0)) - setup;
        std::size_t& done = handle->received[header.tag];
        // Data beyond room is dropped. With room 64, done 60 and a 10-byte payload, only 4 bytes
        // are copied and done becomes 64.
        const std::size_t count = std::min(message.payload.size(), room - std::min(room, done));
        if (count > 0) std::memcpy(transfer->buffer + setup + done, message.payload.data(), count);
        done += count;
        break;
    }
    // value carries the transfer status and extra the byte count.
    case Kind::Complete:
        finish(context, handle, header.tag, static_cast<libusb_transfer_status>(header.value),
               static_cast<int>(header.extra));
        break;
    case Kind::Signal:
        // The fault plan ends (or stops) this program where it stands.
        ::raise(header.value);
        break;
    default:
        break; // nothing else travels this way; a stray message is ignored
    }
}

} // namespace

// Snapshots the live handles' sockets under the lock, then polls with the lock released so other
// threads can submit and request meanwhile. reading stays true throughout, so those threads wait
// on changed instead of polling the same sockets.
void readCable(libusb_context* context, std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    context->reading = true;
    std::vector<libusb_device_handle*> handles;
    // Slot 0 is always the wake eventfd, so socket slot i belongs to handles[i - 1].
    std::vector<pollfd> fds{{context->wakeFd, POLLIN, 0}};
    for (libusb_device_handle* handle : context->handles)
        if (!handle->gone) {
            handles.push_back(handle);
            fds.push_back({handle->fd, POLLIN, 0});
        }
    lock.unlock();

    const timespec timeout = waitTime(deadline);
    std::vector<std::pair<libusb_device_handle*, Message>> arrived;
    std::vector<libusb_device_handle*> closed;
    // A time-out or poll error leaves nothing to dispatch, but the round still clears reading and
    // notifies.
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0) {
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter so the next poll blocks again.
            [[maybe_unused]] const ssize_t ignored = ::read(context->wakeFd, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // Drains each ready socket without blocking, so several messages behind one poll
            // result are all collected.
            for (;;) {
                Message message;
                const Received result = receiveMessage(fds[i].fd, message, MSG_DONTWAIT);
                if (result == Received::WouldBlock) break;
                if (result == Received::Closed) {
                    closed.push_back(handles[i - 1]);
                    break;
                }
                arrived.emplace_back(handles[i - 1], std::move(message));
            }
        }
    }

    // Messages are dispatched only after relocking, and before hang-ups. That way, data and
    // completions already received are applied before the remaining transfers fail as NO_DEVICE.
    lock.lock();
    for (const auto& [handle, message] : arrived)
        dispatch(context, handle, message);
    for (libusb_device_handle* handle : closed)
        hangUp(context, handle);
    context->reading = false;
    // Wakes threads in waitFor and any libusb_close waiting for this round to end.
    context->changed.notify_all();
}

// Needs the lock held on entry and returns with it held.
bool runFinished(libusb_context* context, std::unique_lock<std::mutex>& lock) {
    bool ran = false;
    while (!context->finished.empty()) {
        libusb_transfer* transfer = context->finished.front();
        context->finished.pop_front();
        ran = true;
        lock.unlock();
        // The flag is read first because the callback may free or reuse the transfer.
        const bool freeTransfer = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
        if (transfer->callback) transfer->callback(transfer);
        if (freeTransfer) libusb_free_transfer(transfer);
        lock.lock();
    }
    return ran;
}

// Adding one to the eventfd counter makes a ppoll in readCable return early. The write result is
// discarded.
void wake(libusb_context* context) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(context->wakeFd, &one, sizeof one);
}

// Any other status, such as cancelled or error, becomes LIBUSB_ERROR_IO.
int transferResult(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
        return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return LIBUSB_ERROR_OVERFLOW;
    default:
        return LIBUSB_ERROR_IO;
    }
}

} // namespace pylune::rig

using namespace pylune::rig;

namespace {

// With a null tv, the round is bounded at 60 seconds. The result is LIBUSB_SUCCESS even when the
// time-out passes.
int handleEvents(libusb_context* given, const timeval* tv, int* completed) {
    libusb_context* context = contextOf(given);
    if (!context) return LIBUSB_ERROR_INVALID_PARAM;
    const auto span = tv ? std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec)
                         : std::chrono::microseconds(std::chrono::seconds(60));
    // One round: return after callbacks ran, the flag was set, or the time-out passed.
    bool read = false;
    // The predicate is false only on its first check, when no completion is pending and the flag
    // is clear, and true after that. So at most one readCable round or wait happens before
    // returning.
    waitFor(
        context,
        [&] {
            const bool stop = (completed && *completed) || read || !context->finished.empty();
            read = true;
            return stop;
        },
        Clock::now() + span, true);
    // Runs completions queued after waitFor's last drain, for example by another thread's reading
    // round.
    std::unique_lock lock(context->mutex);
    runFinished(context, lock);
    return LIBUSB_SUCCESS;
}

} // namespace

extern "C" {

int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed) {
    return handleEvents(ctx, tv, completed);
}

int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    return handleEvents(ctx, tv, nullptr);
}

int libusb_handle_events(libusb_context* ctx) {
    return handleEvents(ctx, nullptr, nullptr);
}

int libusb_handle_events_completed(libusb_context* ctx, int* completed) {
    return handleEvents(ctx, nullptr, completed);
}

} // extern "C"
