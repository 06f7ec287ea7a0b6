#pragma once

#include "codec/DeviceDataset.h"
#include "codec/ObjectDataset.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "device/EngineEvents.h"
#include "device/EngineResult.h"
#include "device/Existence.h"
#include "device/FolderListings.h"
#include "device/RemoteFile.h"
#include "device/WalkResult.h"
#include "session/BulkTransport.h"
#include "session/MTPSession.h"
#include "session/StopSignal.h"
#include "wire/BridgeRequest.h"
#include "wire/JSONValue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pylune {

// The engine host's one engine: it owns the connection to the phone and carries out the
// wire operations, one request at a time, on one thread.
class PyluneEngine {
public:
    using TransportFactory = std::function<std::unique_ptr<BulkTransport>()>;
    using EventSink = std::function<void(std::string_view phase, const JSONValue& data)>;

    // By default a connect opens the one MTP interface found on USB.
    explicit PyluneEngine(TransportFactory makeTransport = usbTransport);
    ~PyluneEngine();
    PyluneEngine(const PyluneEngine&) = delete;
    PyluneEngine& operator=(const PyluneEngine&) = delete;

    static std::unique_ptr<BulkTransport> usbTransport();

    // Runs one request; intermediate events go to `events` while it runs.
    EngineResult respond(const BridgeRequest& request, EngineEvents& events);
    EngineResult respond(const BridgeRequest& request, const EventSink& onEvent);
    // The same, its result as a JSON value.
    JSONValue perform(const BridgeRequest& request, const EventSink& onEvent);

    DeviceInfo connect();
    void close() noexcept;
    // Asked by every session before each transaction and during data phases; not owned.
    void setStopSignal(StopSignal* stop);
    std::vector<DeviceStorage> storages();

    // Whether the path resolves; only a missing item answers false.
    bool exists(std::uint32_t storage, std::string_view path);
    WalkResult list(std::uint32_t storage, std::string_view path, bool recursive, bool filter);
    void makeDirectory(std::uint32_t storage, std::string_view path);
    void rename(std::uint32_t storage, std::string_view path, std::string_view name);
    void remove(std::uint32_t storage, const std::vector<std::string>& paths);
    void upload(std::uint32_t storage, const std::vector<std::filesystem::path>& sources,
                std::string_view destination);
    void download(std::uint32_t storage, const std::vector<std::string>& sources,
                  const std::filesystem::path& destination);

    // The handle that stands for a storage's root folder.
    static constexpr std::uint32_t root = 0xFFFFFFFF;

private:
    // The handles one walk has seen and the items it found, in pre-order.
    struct Walk {
        std::uint32_t storage;
        bool recursive;
        bool filter;
        std::unordered_set<std::uint32_t> visited;
        WalkResult result;
    };

    // One way of connecting, and what the last try found.
    struct Attempt {
        bool reset = false;      // the phone is reset as replugging it would, first
        bool reached = false;    // it was opened and its status read, so a failure is what it answered
        bool recovered = false;  // a failed try left it at the end of a transaction
        bool unreadable = false; // it answered whole, with a device information that cannot be read
        std::chrono::milliseconds waited{}; // on transfers and requests that timed out, every try
    };
    DeviceInfo connect(Attempt& attempt);
    // One try at opening the device; `sessionFirst` opens the MTP session before asking for
    // the device information. `sessionRequired` tells that the device refused its
    // information outside a session.
    DeviceInfo open(Attempt& attempt, bool sessionFirst, bool& sessionRequired);
    MTPSession& usableSession();
    DeviceInfo verifyIdentity();
    void emit(std::string_view phase, const JSONValue& data) const;
    // The "preprocess" event of an item read or about to be sent.
    void announce(std::string_view fullPath) const;

    // Tree operations.
    // A name longer than an MTP string can hold is refused before any transaction.
    static void requirePhoneNameLength(std::string_view name);
    void writable(std::uint32_t storage, std::int64_t bytes);
    // Listing (Listing.cpp).
    ListedItem metadata(std::uint32_t handle, std::uint32_t storage, std::uint32_t parent);
    // One object from a GetObjectPropList of it alone; nothing when the phone refuses it or
    // its answer cannot be trusted (and then, unless only this object's answer was malformed,
    // the phone is not asked so again in this connection).
    std::optional<ListedItem> objectListed(std::uint32_t handle, std::uint32_t storage, std::uint32_t parent);
    // The object's 64-bit size (0xDC04).
    std::int64_t objectSize(std::uint32_t handle);
    // The children of `folder` from one GetObjectPropList, in the order of `handles`; nothing
    // when the phone refuses it or its answer cannot be trusted (and then the phone is not
    // asked again in this connection).
    std::optional<std::vector<ListedItem>> propertyListed(std::uint32_t storage, std::uint32_t folder,
                                                          const std::vector<std::uint32_t>& handles);
    // A folder as the phone lists it now.
    FolderListing readFolder(std::uint32_t storage, std::uint32_t handle, std::string_view path);
    // A folder as this request has listed it (listing it, the first time).
    const FolderListing& children(std::uint32_t storage, std::uint32_t handle, std::string_view path);
    RemoteFile resolve(std::string_view path, std::uint32_t storage);
    void walk(Walk& walk, const std::string& path, std::uint32_t handle, int depth);
    void assertAbsent(std::string_view name, std::uint32_t storage, const RemoteFile& parent);
    // SendObjectInfo for a new item in `parent`; the new handle, after the checks of its answer.
    // A folder is complete then; a file once its SendObject has followed (`created`).
    std::uint32_t sendObjectInfo(std::uint32_t storage, const RemoteFile& parent, std::string_view name,
                                 bool folder, std::uint64_t size, const Date& modified);
    // A new item is complete on the phone. Where it is not yet known how much of a long name
    // the phone lists, the item is read back once to learn it.
    void created(std::uint32_t storage, const RemoteFile& parent, std::uint32_t handle,
                 std::string_view name);
    // What the phone's listings have shown of the room its ObjectInfo has for a name.
    void noteName(const ObjectDataset& object);
    EngineResult dispatch(const BridgeRequest& request);

    TransportFactory makeTransport_;
    std::unique_ptr<MTPSession> session_;
    std::optional<DeviceDataset> device_;
    // Whether folders are read with GetObjectPropList: offered by the phone, and not yet
    // found wrong in this connection.
    bool propertyLists_ = false;
    // Whether objects are described with GetObjectPropList one at a time where a folder's list
    // is not to be had: offered by the phone, and not yet found wrong in this connection.
    bool objectLists_ = false;
    // Whether files described by GetObjectInfo have their size asked as the 64-bit property:
    // offered by the phone, and not yet refused in this connection.
    bool sizeValues_ = false;
    // The UTF-16 units of a long name that the phone lists, when it has listed one cut; and
    // the longest name it has been seen to list whole.
    std::optional<std::size_t> nameRoom_;
    std::size_t wholeName_ = 0;
    EngineEvents* event_ = nullptr;
    StopSignal* stop_ = nullptr;
    // What the current request has listed on the phone (each folder at most once per request).
    FolderListings listings_;
    const std::set<std::string, std::less<>> excludedNames_;
};

} // namespace pylune
