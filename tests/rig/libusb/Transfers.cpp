/*
 * Implements libusb transfers. Allocation places a hidden TransferBox holding the tag and
 * in-flight flag directly in front of each libusb_transfer. Submission registers the transfer on
 * its handle and streams a Submit message, with the outgoing bytes in chunkSize pieces. Completion
 * arrives later through the reading thread and runFinished. The synchronous bulk, interrupt and
 * control calls submit one asynchronous transfer whose callback sets a local flag, then wait on
 * that flag with waitFor. String descriptors are fetched through control transfers and reduced to
 * ASCII.
 */
#include "libusb/StandIn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pylune::rig;

namespace {

constexpr auto forever = Clock::time_point::max();

// user_data points at runSynchronously's local flag while the transfer is pending.
void markDone(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

// The synchronous calls, as libusb builds them: one asynchronous transfer, waited for.
int runSynchronously(libusb_transfer* transfer) {
    int done = 0;
    transfer->user_data = &done;
    transfer->callback = markDone;
    if (const int submitted = libusb_submit_transfer(transfer); submitted != LIBUSB_SUCCESS) return submitted;
    libusb_context* context = transfer->dev_handle->device->context;
    // Waits with no deadline and runs any due callbacks, including other transfers'. Only this
    // transfer's completion, whether a Complete or a hang-up, ends the wait.
    waitFor(
        context, [&] { return done != 0; }, forever, true);
    return transferResult(transfer->status);
}

// The caller's buffer is used directly, so IN data is written into data as it arrives.
// actual_length is reported even on failure.
int synchronousData(libusb_device_handle* handle, unsigned char endpoint, unsigned char type,
                    unsigned char* data, int length, int* transferred, unsigned int timeout) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    transfer->dev_handle = handle;
    transfer->endpoint = endpoint;
    transfer->type = type;
    transfer->timeout = timeout;
    transfer->buffer = data;
    transfer->length = length;
    const int result = runSynchronously(transfer);
    if (transferred) *transferred = transfer->actual_length;
    libusb_free_transfer(transfer);
    return result;
}

} // namespace

extern "C" {

// One calloc holds the box, then the transfer, then its iso packet array, so everything starts
// zeroed and boxOf can step back from the transfer. For example, 2 iso packets add 2 *
// sizeof(libusb_iso_packet_descriptor) bytes.
struct libusb_transfer* libusb_alloc_transfer(int iso_packets) {
    if (iso_packets < 0) return nullptr;
    const std::size_t size = sizeof(TransferBox) + sizeof(libusb_transfer) +
                             static_cast<std::size_t>(iso_packets) * sizeof(libusb_iso_packet_descriptor);
    auto* box = static_cast<TransferBox*>(std::calloc(1, size));
    if (!box) return nullptr;
    // TransferBox is aligned to max_align_t, so its size is a multiple of that alignment and box +
    // 1 is suitably aligned for libusb_transfer.
    auto* transfer = reinterpret_cast<libusb_transfer*>(box + 1);
    transfer->num_iso_packets = iso_packets;
    return transfer;
}

void libusb_free_transfer(struct libusb_transfer* transfer) {
    if (!transfer) return;
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) && transfer->buffer) std::free(transfer->buffer);
    // Frees from the box address, which is the start of the single allocation.
    std::free(boxOf(transfer));
}

int libusb_submit_transfer(struct libusb_transfer* transfer) {
    libusb_device_handle* handle = transfer->dev_handle;
    if (!handle || transfer->length < 0) return LIBUSB_ERROR_INVALID_PARAM;
    const bool control = transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL;
    if (!control && transfer->type != LIBUSB_TRANSFER_TYPE_BULK &&
        transfer->type != LIBUSB_TRANSFER_TYPE_INTERRUPT)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    // A control buffer must at least hold the setup packet.
    if (control && transfer->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE))
        return LIBUSB_ERROR_INVALID_PARAM;

    const auto length = static_cast<std::size_t>(transfer->length);
    // A control transfer's direction comes from bmRequestType, the setup's first byte. Other types
    // use the endpoint's direction bit.
    const bool in = control ? (transfer->buffer[0] & LIBUSB_ENDPOINT_IN) != 0
                            : (transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0;
    std::uint8_t flags = transfer->type;
    if (transfer->flags & LIBUSB_TRANSFER_ADD_ZERO_PACKET) flags |= AddZeroPacket;
    // value is the data length without the setup. For example, a 72-byte IN control buffer sends
    // value 64 and only the 8 setup bytes, while a 72-byte OUT control buffer sends all 72.
    Header header{Kind::Submit,
                  control ? std::uint8_t{0} : transfer->endpoint,
                  flags,
                  0,
                  static_cast<std::int32_t>(control ? length - LIBUSB_CONTROL_SETUP_SIZE : length),
                  transfer->timeout};
    // What goes to the cable: OUT data, or for control the setup and any OUT data.
    const std::size_t outgoing = control ? (in ? LIBUSB_CONTROL_SETUP_SIZE : length) : (in ? 0 : length);

    libusb_context* context = handle->device->context;
    TransferBox* box = boxOf(transfer);
    {
        std::lock_guard lock(context->mutex);
        // A transfer still awaiting completion cannot be submitted again.
        if (box->inFlight) return LIBUSB_ERROR_BUSY;
        if (handle->gone) return LIBUSB_ERROR_NO_DEVICE;
        header.tag = handle->nextTag++;
        box->tag = header.tag;
        box->inFlight = true;
        transfer->actual_length = 0;
        // Registered before sending so that a Complete dispatched right away by the reading thread
        // finds it.
        handle->inFlight[header.tag] = transfer;
        handle->received[header.tag] = 0;
    }
    bool sent;
    {
        // The sending lock keeps the Submit and its SubmitMore pieces contiguous on the socket,
        // not interleaved with other threads' requests or cancels.
        std::lock_guard sending(handle->sending);
        const ByteView data(transfer->buffer, outgoing);
        // For example, if outgoing is 2 * chunkSize + 10, Submit carries chunkSize bytes, then
        // SubmitMore messages carry chunkSize and finally 10. With outgoing 0, only an empty
        // Submit goes out.
        std::size_t at = std::min(outgoing, chunkSize);
        sent = sendMessage(handle->fd, header, data.first(at));
        for (Header more{Kind::SubmitMore, 0, 0, header.tag, 0, 0}; sent && at < outgoing; at += chunkSize)
            sent = sendMessage(handle->fd, more, data.subspan(at, std::min(chunkSize, outgoing - at)));
    }
    if (sent) return LIBUSB_SUCCESS;
    // A failed send undoes the registration so the transfer can be submitted again, and no
    // callback is queued.
    std::lock_guard lock(context->mutex);
    handle->inFlight.erase(header.tag);
    handle->received.erase(header.tag);
    box->inFlight = false;
    return LIBUSB_ERROR_NO_DEVICE;
}

// Only sends a Cancel. The transfer still finishes through a Complete or hang-up dispatched by the
// reading thread.
int libusb_cancel_transfer(struct libusb_transfer* transfer) {
    libusb_device_handle* handle = transfer->dev_handle;
    TransferBox* box = boxOf(transfer);
    {
        std::lock_guard lock(handle->device->context->mutex);
        if (!box->inFlight) return LIBUSB_ERROR_NOT_FOUND;
    }
    std::lock_guard sending(handle->sending);
    return sendMessage(handle->fd, Header{Kind::Cancel, 0, 0, box->tag, 0, 0}) ? LIBUSB_SUCCESS
                                                                               : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                         int length, int* actual_length, unsigned int timeout) {
    return synchronousData(dev_handle, endpoint, LIBUSB_TRANSFER_TYPE_BULK, data, length, actual_length,
                           timeout);
}

int libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                              int length, int* actual_length, unsigned int timeout) {
    return synchronousData(dev_handle, endpoint, LIBUSB_TRANSFER_TYPE_INTERRUPT, data, length, actual_length,
                           timeout);
}

int libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                            uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                            unsigned int timeout) {
    // A private buffer holds the setup followed by the data, because the caller's data pointer has
    // no room for the setup.
    std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + wLength);
    libusb_fill_control_setup(buffer.data(), request_type, bRequest, wValue, wIndex, wLength);
    const bool in = (request_type & LIBUSB_ENDPOINT_IN) != 0;
    if (!in && wLength > 0) std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, wLength);
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    // libusb_fill_control_transfer reads wLength back from the setup, so length becomes 8 +
    // wLength. runSynchronously replaces the null callback.
    libusb_fill_control_transfer(transfer, dev_handle, buffer.data(), nullptr, nullptr, timeout);
    int result = runSynchronously(transfer);
    if (result == LIBUSB_SUCCESS) {
        // On success the byte count is returned rather than LIBUSB_SUCCESS, and IN data is copied
        // out up to that count.
        result = transfer->actual_length;
        if (in && result > 0)
            std::memcpy(data, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, static_cast<std::size_t>(result));
    }
    libusb_free_transfer(transfer);
    return result;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index,
                                       unsigned char* data, int length) {
    // Index 0 names the language table rather than a string, so it is rejected.
    if (desc_index == 0 || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
    unsigned char text[255];
    // The first language the device lists, then the string in it.
    int got = libusb_get_string_descriptor(dev_handle, 0, 0, text, sizeof text);
    if (got < 0) return got;
    if (got < 4) return LIBUSB_ERROR_IO;
    // Bytes 2 and 3 of the language table hold the first language id, little-endian. For example,
    // 0x09 0x04 gives 0x0409.
    const std::uint16_t language = static_cast<std::uint16_t>(text[2] | (text[3] << 8));
    got = libusb_get_string_descriptor(dev_handle, desc_index, language, text, sizeof text);
    if (got < 0) return got;
    // Rejects replies that are too short, are not string descriptors, or claim a bLength longer
    // than what arrived.
    if (got < 2 || text[1] != LIBUSB_DT_STRING || text[0] > got) return LIBUSB_ERROR_IO;
    int out = 0;
    // Walks UTF-16LE code units from byte 2 up to bLength, keeping characters whose high byte is
    // zero and low byte below 0x80 and writing '?' for the rest. One byte is always left for the
    // terminator. For example, bLength 10 holds four characters, but with length 3 only two are
    // copied.
    for (int at = 2; at + 1 < text[0] && out < length - 1; at += 2)
        data[out++] = text[at + 1] == 0 && text[at] < 0x80 ? text[at] : '?';
    data[out] = 0;
    // Returns the character count, excluding the terminator.
    return out;
}

} // extern "C"
