/*
 * Starts the engine host under the with-phone wrapper, connects it and keeps the first storage's
 * id, so tests can send Walk and other requests and then wait for it to exit. The constructor
 * sends Initialize, then FetchStorages, and walk relies on the id that second reply gave.
 */
#pragma once

#include "support/EngineHostSession.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace pylune::testing {

// The real engine host on a phone of the rig (with-phone `options`), connected, with the
// phone's first storage.
struct ConnectedHost {
    explicit ConnectedHost(const std::vector<std::string>& options) {
        // The wrapper gets a --timeout of 120 and the caller's options; what follows "--" is the
        // program it runs.
        std::vector<std::string> command{withPhonePath(), "--timeout", "120"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back("--");
        command.push_back(engineHostPath());
        host = std::make_unique<EngineHostSession>(command);
        EXPECT_TRUE(host->request("Initialize").succeeded());
        const auto storages = host->request("FetchStorages");
        EXPECT_TRUE(storages.succeeded()) << storages.detail();
        // Only on success is the first entry's Sid read; otherwise storage keeps its 0.
        if (storages.succeeded()) storage = storages.data().asArray().at(0).find("Sid")->asInteger();
    }

    // Walks `path` on the stored storage, recursively when asked.
    EngineHostSession::Reply walk(const std::string& path, bool recursive) {
        return host->request("Walk", {{"storageId", JSONValue::integer(storage)},
                                      {"fullPath", JSONValue::string(path)},
                                      {"recursive", JSONValue::boolean(recursive)}});
    }
    EngineHostSession::Reply request(const std::string& operation) { return host->request(operation); }
    // Waits for the engine host to end and returns its exit status.
    int wait() { return host->process().wait(); }

    std::unique_ptr<EngineHostSession> host;
    std::int64_t storage = 0;
};

} // namespace pylune::testing
