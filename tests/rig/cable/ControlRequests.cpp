/*
 * Answers USB standard control requests from the device's declaration and passes class and vendor
 * requests on to the device itself. control() is the entry point: it counts the transfer and asks
 * standardRequest(), which returns nothing for a non-standard or short setup packet, or a pair
 * telling whether to complete or stall. A completed IN answer is cut to the host's wLength. A
 * request that is left to the device stalls if there is no control connection, stays unanswered if
 * the device is silent, and otherwise wakes still endpoints, is remembered under a fresh tag and
 * is sent as a Setup message. stringDescriptor() builds string descriptors by converting declared
 * UTF-8 text to little-endian UTF-16.
 */
#include "cable/Cable.h"

namespace pylune::rig {

namespace {

// bRequest values of the USB standard requests handled here; any other standard request falls to
// the default case and stalls.
enum Request : std::uint8_t {
    GetStatus = 0x00,
    ClearFeature = 0x01,
    SetFeature = 0x03,
    GetDescriptor = 0x06,
    GetConfiguration = 0x08,
    SetConfiguration = 0x09,
    GetInterface = 0x0A,
    SetInterface = 0x0B,
};

// Reads the little-endian 16-bit setup field starting at `at`. For example, bytes 0x01, 0x02 at
// offsets 2 and 3 give 0x0201. The only caller checks first that the packet is at least 8 bytes
// long.
std::uint16_t field(ByteView setup, std::size_t at) {
    return static_cast<std::uint16_t>(setup[at] | (setup[at + 1] << 8));
}

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4. A continuation byte or 0xF8 and above gives 0, so that
        // byte counts as malformed.
        const std::size_t length = lead < 0x80       ? 1
                                   : lead >> 5 == 6  ? 2
                                   : lead >> 4 == 14 ? 3
                                   : lead >> 3 == 30 ? 4
                                                     : 0;
        // Keeps only the payload bits of the lead byte. When length is 0 this value is never used,
        // because good is already false.
        char32_t point = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        // A sequence cut off by the end of the text fails here before any byte past the end is
        // read.
        bool good = length > 0 && at + length <= text.size();
        for (std::size_t i = 1; good && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            // Every following byte must be 10xxxxxx, and the loop stops at the first one that is
            // not.
            good = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (!good) {
            out.push_back(u'\uFFFD');
            // Skipping a single byte means the following bytes are examined again. For example, a
            // trailing "\xE2\x82" gives two U+FFFD units: the first for the truncated lead and the
            // second for the lone continuation byte.
            ++at;
            continue;
        }
        // Code points above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
        at += length;
    }
    return out;
}

} // namespace

// found becomes false only for a non-zero index missing from the declared texts, and the caller
// then stalls.
Bytes Cable::stringDescriptor(const AttachedDevice& device, std::uint8_t index, bool& found) const {
    found = true;
    // Index 0 asks for the language list: bLength 4, descriptor type 3, then one LANGID in
    // little-endian order.
    if (index == 0) return {4, 3, 0x09, 0x04}; // one language: US English
    const auto text = device.declaration.texts.find(index);
    found = text != device.declaration.texts.end();
    if (!found) return {};
    std::u16string units = utf16(text->second);
    // Capping at 126 units keeps bLength at 2 + 2·126 = 254 or less, so it fits in its single
    // byte.
    units.resize(std::min<std::size_t>(units.size(), 126));
    // The header is bLength followed by type 3 (string), and the units follow low byte first. For
    // example, "Pylune" has 6 units, so bLength is 14.
    Bytes descriptor{static_cast<std::uint8_t>(2 + 2 * units.size()), 3};
    for (char16_t unit : units) {
        descriptor.push_back(static_cast<std::uint8_t>(unit));
        descriptor.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return descriptor;
}

// Returns nullopt for anything that must go to the device. Otherwise it returns (true, data) for a
// request to complete or (false, empty) for a stall.
std::optional<std::pair<bool, Bytes>> Cable::standardRequest(AttachedDevice& device, ByteView setup) {
    // Bits 5–6 of bmRequestType hold the request type, and 0 means standard. A packet shorter than
    // the 8 setup bytes is also passed on instead of being parsed.
    if (setup.size() < 8 || ((setup[0] >> 5) & 3) != 0) return std::nullopt; // class and vendor: the device's
    // The recipient is the low five bits of bmRequestType; the value 2 tested below means an
    // endpoint.
    const std::uint8_t recipient = setup[0] & 0x1F;
    const std::uint16_t value = field(setup, 2);
    const std::uint16_t index = field(setup, 4);
    // Defaults to no data, for requests that have no data stage.
    const auto ok = [](Bytes data = {}) { return std::pair{true, std::move(data)}; };
    const std::pair<bool, Bytes> stall{false, {}};
    switch (setup[1]) {
    case GetStatus:
        // Answers two zero bytes for any recipient, so an endpoint's status never shows it halted.
        return ok({0, 0});
    case ClearFeature:
        // Only feature 0 (endpoint halt) sent to an endpoint reaches the cable's state. The
        // endpoint address, for example 0x81, is the low byte of wIndex. Any other feature is
        // acknowledged without effect.
        if (recipient == 2 && value == 0)
            return clearHalt(device, static_cast<std::uint8_t>(index)) == 0 ? ok() : stall;
        return ok();
    case SetFeature:
        return ok();
    case GetDescriptor: {
        // wValue carries the descriptor type in its high byte and the index in its low byte.
        const auto number = static_cast<std::uint8_t>(value);
        switch (value >> 8) {
        case 1:
            return ok(device.declaration.deviceDescriptor);
        case 2:
            // The configuration index is a 0-based position in the declared list, and an index
            // past its end stalls.
            if (number < device.declaration.configurations.size())
                return ok(device.declaration.configurations[number]);
            return stall;
        case 3: {
            bool found = false;
            Bytes descriptor = stringDescriptor(device, number, found);
            return found ? ok(std::move(descriptor)) : stall;
        }
        default:
            return stall;
        }
    }
    case GetConfiguration:
        // One byte: the current configuration value.
        return ok({device.configuration});
    case SetConfiguration:
        // Only the low byte of wValue is taken as the configuration value, and a non-zero result
        // stalls.
        return setConfiguration(device, value & 0xFF) == 0 ? ok() : stall;
    case GetInterface: {
        // Alternates are keyed by the interface number in the low byte of wIndex. An interface
        // with no recorded alternate reports 0.
        const auto chosen = device.alternates.find(static_cast<std::uint8_t>(index));
        return ok({chosen == device.alternates.end() ? std::uint8_t{0} : chosen->second});
    }
    case SetInterface:
        // Passes wIndex and wValue through whole; any non-zero result stalls.
        return setAlternate(device, -1, index, value) == 0 ? ok() : stall;
    default:
        return stall;
    }
}

void Cable::control(Transfer& transfer) {
    // at() throws std::out_of_range for an unknown device id.
    AttachedDevice& device = devices_.at(transfer.device);
    ++device.stats.controlTransfers;
    // Standard requests are answered here before the silence check below, so a silent device still
    // answers them.
    if (const auto answer = standardRequest(device, transfer.setup)) {
        if (!answer->first) {
            finish(transfer.key, LIBUSB_TRANSFER_STALL);
            return;
        }
        if (transfer.in) {
            // An IN answer is cut to wLength, and moved reports what was kept. For example, an
            // 18-byte device descriptor asked for with wLength 64 moves 18 bytes.
            transfer.data.assign(answer->second.begin(),
                                 answer->second.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              answer->second.size(), transfer.length)));
            transfer.moved = transfer.data.size();
        } else {
            // A standard OUT request reports the whole wLength as moved.
            transfer.moved = transfer.length;
        }
        finish(transfer.key, LIBUSB_TRANSFER_COMPLETED);
        return;
    }
    // A negative control value means there is no connection to the device, so class and vendor
    // requests stall.
    if (device.control < 0) {
        finish(transfer.key, LIBUSB_TRANSFER_STALL);
        return;
    }
    // Left to wait out the host's time-out.
    if (device.silent) return;
    // A class or vendor request wakes a device that stood still on its bulk pipe (nothing
    // waits there: what came meanwhile timed out at once).
    for (auto& [address, state] : device.endpoints)
        state.still = false;
    // The tag is taken from a per-device counter, and controlInFlight records which host transfer
    // it belongs to.
    const std::uint32_t tag = device.nextSetupTag++;
    device.controlInFlight[tag] = transfer.key;
    Bytes request = transfer.setup;
    // OUT data follows the 8 setup bytes in the same message, while an IN request sends only the
    // setup bytes.
    if (!transfer.in) request.insert(request.end(), transfer.data.begin(), transfer.data.end());
    send(device.control, Header{Kind::Setup, 0, 0, tag, 0, 0}, request);
}

} // namespace pylune::rig
