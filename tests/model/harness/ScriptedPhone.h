#pragma once

#include "bridge/MTPTransport.h"
#include "bridge/concurrency/Completion.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "device/RemoteFile.h"
#include "error/MTPError.h"
#include "wire/BridgeEvent.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pylune::testing {

// A transport that behaves as a small phone held in memory, so the model's ordering rules can
// be driven step by step: every request is recorded, and any operation can be made to fail,
// to wait for a while, or to hang until the transport is stopped or its task cancelled (both
// end it with ("Cancelled", "Stopped by user."), as the bridge client does).
class ScriptedPhone final : public MTPTransport {
public:
    struct Call {
        std::string operation;
        JSONValue::Object arguments;
    };

    // What the test sets and reads; shared, so it outlives the transport the model owns.
    struct State {
        DeviceInfo device{DeviceInfo::Details("Acme", "Phone 1", "SN1")};
        std::vector<DeviceStorage> storages{
            DeviceStorage(0x10001, "Internal shared storage", 64'000'000'000, 32'000'000'000)};
        // Entries by path, the same on every storage.
        std::map<std::string, RemoteFile> tree;

        std::map<std::string, MTPError> failures;
        std::set<std::string> hangs;
        std::map<std::string, std::chrono::milliseconds> delays;
        // Uploaded files of these names arrive with a size this much off.
        std::map<std::string, std::int64_t> uploadSizeError;
        // Uploaded top-level items arrive under these names instead.
        std::map<std::string, std::string> uploadRenames;

        // Sent before the transfer's own events.
        std::vector<BridgeEvent> transferEvents;
        // Transfers move their data, then hang before their "done", as a phone in its last file does.
        bool hangBeforeDone = false;

        std::vector<Call> calls;
        int stops = 0;
        std::vector<std::shared_ptr<Completion<void>>> waiting;

        // Only the operations, in order.
        std::vector<std::string> operations() const;
        int count(const std::string& operation) const;
        // Requests that are hanging or waiting right now.
        bool isWaiting() const { return !waiting.empty(); }
    };

    explicit ScriptedPhone(std::shared_ptr<State> state);

    QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object arguments,
                                   EventHandler onEvent = {}) override;
    void stop() override;

    // Adds a folder or a file (with its parents as folders).
    static void add(State& state, const std::string& path, bool isFolder, std::int64_t size = 0,
                    std::string date = "2026-10-05T16:42:00Z");

private:
    QCoro::Task<void> wait(std::optional<std::chrono::milliseconds> duration);
    JSONValue perform(const std::string& operation, const JSONValue::Object& arguments,
                      const EventHandler& onEvent);

    std::shared_ptr<State> state_;
};

} // namespace pylune::testing
