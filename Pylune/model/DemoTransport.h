#pragma once

#include "bridge/MTPTransport.h"
#include "device/RemoteFile.h"

#include <vector>

namespace pylune {

// A built-in, read-only sample phone behind the transport protocol, so the whole application
// runs without a phone or the engine host. It answers the reads that browsing needs and refuses
// everything else.
class DemoTransport final : public MTPTransport {
public:
    DemoTransport();

    QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object arguments,
                                   EventHandler onEvent = {}) override;
    // Nothing to end: a waiting request still answers after its wait.
    void stop() override {}

    const std::vector<RemoteFile>& files() const { return files_; }

private:
    std::vector<RemoteFile> files_;
};

} // namespace pylune
