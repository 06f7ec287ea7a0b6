/*
 * Test fixture joining a VirtualPhone, preloaded with one storage, a DCIM folder and three files,
 * to an MTPSession. The session's transport is wrapped in a RecordingTransport so tests can
 * inspect transfers. The constructor fills the tree before connect opens the first session.
 * connect can be called again to replace the session while the phone and its contents persist.
 */
#pragma once

#include "PhoneTransport.h"
#include "RecordingTransport.h"
#include "VirtualPhone.h"
#include "session/MTPSession.h"

#include <memory>

namespace pylune::testing {

// A virtual phone with a storage and a few files, and an MTP session on it whose transfers
// are recorded.
struct PhoneConnection {
    explicit PhoneConnection(phone::PhoneSettings settings = {})
        : phone(std::move(settings)) {
        auto& tree = phone.tree();
        storage = tree.addStorage("Internal shared storage", 64'000'000'000, 32'000'000'000);
        dcim = tree.addFolder(storage, phone::PhoneTree::root, "DCIM");
        hello = tree.addFile(storage, dcim, "hello.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
        hundred = tree.addFile(storage, dcim, "hundred.bin", std::uint64_t{100});
        thousand = tree.addFile(storage, dcim, "thousand.bin", std::uint64_t{1000});
        connect();
    }

    // A new session on the same phone, as a new engine process makes.
    void connect() {
        // The session takes ownership of the recording transport, and transfers keeps a raw
        // pointer to it taken before the move.
        auto recording = std::make_unique<RecordingTransport>(std::make_unique<phone::PhoneTransport>(phone));
        transfers = recording.get();
        session = std::make_unique<MTPSession>(std::move(recording));
    }

    // The cast holds because connect always wraps a PhoneTransport.
    phone::PhoneTransport& transport() { return static_cast<phone::PhoneTransport&>(transfers->inner()); }
    Bytes contents(std::uint32_t handle) const { return *phone.tree().object(handle)->content.bytes(); }

    // Appends every piece GetObject delivers to one buffer and passes expected through to receive.
    Bytes download(std::uint32_t handle, std::optional<std::uint64_t> expected) {
        Bytes data;
        session->receive(Operation::GetObject, {handle}, expected,
                         [&](ByteView piece) { data.insert(data.end(), piece.begin(), piece.end()); });
        return data;
    }

    // Declared before session, so it is destroyed after the session and the transport built on it.
    phone::VirtualPhone phone;
    std::uint32_t storage = 0;
    std::uint32_t dcim = 0;
    std::uint32_t hello = 0;
    std::uint32_t hundred = 0;
    std::uint32_t thousand = 0;
    std::unique_ptr<MTPSession> session;
    RecordingTransport* transfers = nullptr;
};

} // namespace pylune::testing
