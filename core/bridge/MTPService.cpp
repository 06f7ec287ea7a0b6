/*
 * Turns each device operation into one request through the transport and reads its answer into
 * device records. connect runs "Initialize" and then storages. list sends "Walk" through
 * requestListing and checks the path and name of every entry, on the thread pool once the listing
 * has 1'000 entries or more. disconnect sends "Dispose" and then stops the transport whatever the
 * answer was.
 */
#include "bridge/MTPService.h"

#include "bridge/concurrency/Background.h"
#include "error/MTPError.h"
#include "transfer/TransferSafety.h"

namespace pylune {
namespace {

// Entries of a listing from which it is checked in the background: each name and path takes a
// few microseconds.
constexpr std::size_t backgroundListing = 1'000;

// Storage ids go on the wire as JSON integers, in every request that names a storage.
JSONValue storageId(std::uint32_t storage) {
    return JSONValue::integer(storage);
}

// Path first, then name, entry by entry: the first entry that fails stops the loop, and its error
// fails the whole listing.
void validate(const RemoteListing& listing) {
    for (std::size_t index = 0; index < listing.size(); ++index) {
        TransferSafety::validateRemotePath(listing.path(index));
        TransferSafety::validateName(listing.name(index));
    }
}

} // namespace

MTPService::MTPService(std::unique_ptr<MTPTransport> transport)
    : transport_(std::move(transport)) {}

QCoro::Task<std::pair<DeviceInfo, std::vector<DeviceStorage>>> MTPService::connect() {
    const JSONValue result = co_await transport_->request("Initialize", {});
    DeviceInfo device = result.decode<DeviceInfo>();
    std::vector<DeviceStorage> found = co_await storages();
    co_return std::pair{std::move(device), std::move(found)};
}

QCoro::Task<std::vector<DeviceStorage>> MTPService::storages() {
    const JSONValue result = co_await transport_->request("FetchStorages", {});
    // A null result means no storages at all, not a decoding failure.
    if (result.isNull()) co_return std::vector<DeviceStorage>{};
    co_return result.decode<std::vector<DeviceStorage>>();
}

QCoro::Task<void> MTPService::verifyIdentity(std::string identity) {
    const JSONValue result = co_await transport_->request("FetchDeviceInfo", {});
    // The identity read now must equal the one given exactly; any difference counts as another
    // device.
    if (result.decode<DeviceInfo>().identity() != identity)
        throw MTPError(code::DeviceChanged, "Device identity changed.");
}

QCoro::Task<RemoteListing> MTPService::list(std::uint32_t storage, std::string path, bool recursive,
                                            bool transferFilter) {
    // Checked before the request is written, so an unsafe path never reaches the engine host.
    TransferSafety::validateRemotePath(path);
    JSONValue::Object arguments{{"storageId", storageId(storage)},
                                {"fullPath", JSONValue::string(path)},
                                {"recursive", JSONValue::boolean(recursive)},
                                {"skipHiddenFiles", JSONValue::boolean(false)},
                                {"skipDisallowedFiles", JSONValue::boolean(transferFilter)}};
    RemoteListing listing = co_await transport_->requestListing("Walk", std::move(arguments));
    // A listing of 999 entries is checked here on the main thread; one of 1'000 goes to the
    // background.
    if (listing.size() < backgroundListing) {
        validate(listing);
        co_return listing;
    }
    // Checking every entry of a long listing would hold up the main thread for more than a
    // frame; the listing goes to the background and comes back.
    auto checking = runInBackground([listing = std::move(listing)](const CancellationToken&) mutable {
        validate(listing);
        return std::move(listing);
    });
    co_return co_await std::move(checking);
}

QCoro::Task<void> MTPService::mutate(std::string operation, std::uint32_t storage, JSONValue::Object fields) {
    // Replaces any "storageId" the caller put in `fields`.
    fields.insert_or_assign("storageId", storageId(storage));
    co_await transport_->request(std::move(operation), std::move(fields));
}

QCoro::Task<void> MTPService::transfer(bool upload, std::uint32_t storage, std::vector<std::string> sources,
                                       std::string destination, EventHandler onEvent) {
    JSONValue::Object arguments{{"storageId", storageId(storage)},
                                {"sources", JSONValue::strings(sources)},
                                {"destination", JSONValue::string(std::move(destination))},
                                {"preprocessFiles", JSONValue::boolean(true)}};
    // Progress events of the transfer reach `onEvent` while the request runs.
    co_await transport_->request(upload ? "UploadFiles" : "DownloadFiles", std::move(arguments),
                                 std::move(onEvent));
}

QCoro::Task<void> MTPService::disconnect() {
    try {
        co_await transport_->request("Dispose", {});
    } catch (...) {
        // Whatever the engine host answers, the connection ends here.
    }
    // Reached after success or any failure of "Dispose", since the catch above takes every
    // exception.
    transport_->stop();
}

} // namespace pylune
