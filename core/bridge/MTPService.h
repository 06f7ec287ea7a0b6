#pragma once

#include "bridge/MTPTransport.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "device/RemoteListing.h"

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pylune {

// The typed device operations of the application: each one wire request through the
// transport, its result read into the device records, every listing checked against the
// transfer-safety rules. Holds nothing but its transport, which must outlive its requests.
class MTPService {
public:
    explicit MTPService(std::unique_ptr<MTPTransport> transport);

    // The model stops the transport directly to end a connection.
    MTPTransport& transport() const { return *transport_; }

    // "Initialize", then "FetchStorages".
    QCoro::Task<std::pair<DeviceInfo, std::vector<DeviceStorage>>> connect();
    QCoro::Task<std::vector<DeviceStorage>> storages();
    // Fails with "ErrorDeviceChanged" when the device's identity is not `identity`.
    QCoro::Task<void> verifyIdentity(std::string identity);
    // "Walk" of a remote path; fails as a whole when any entry has an unsafe path or name.
    QCoro::Task<RemoteListing> list(std::uint32_t storage, std::string path, bool recursive,
                                    bool transferFilter);
    // `operation` with `fields` and "storageId" (which replaces one already in `fields`).
    QCoro::Task<void> mutate(std::string operation, std::uint32_t storage, JSONValue::Object fields);
    QCoro::Task<void> transfer(bool upload, std::uint32_t storage, std::vector<std::string> sources,
                               std::string destination, EventHandler onEvent);
    // "Dispose", then stop the transport whatever the answer; never fails.
    QCoro::Task<void> disconnect();

private:
    std::unique_ptr<MTPTransport> transport_;
};

} // namespace pylune
