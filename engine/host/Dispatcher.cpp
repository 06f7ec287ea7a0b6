/*
 * Turns one bridge request into one engine call and its JSON result. `respond` binds the request's
 * event sink and clears the listings for exactly the request's lifetime, rereads the local zone,
 * and calls `dispatch`. `dispatch` answers "Initialize" and "Dispose" itself, checks the device
 * identity for everything else, then finds the operation by name in a constant table whose
 * functions read their arguments through `Arguments`. On the way out, a `ResponseFailure` is
 * thrown as its presented form, and other errors become Protocol errors once the session is no
 * longer valid.
 */
#include "device/LocalDirectory.h"
#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "session/ResponseFailure.h"
#include "system/SystemError.h"
#include "time/Date.h"
#include "transfer/TransferSafety.h"

#include <array>
#include <cerrno>
#include <string_view>

namespace pylune {
namespace {

// The argument object of one request, read key by key.
class Arguments {
public:
    explicit Arguments(const JSONValue::Object& values)
        : values_(values) {}

    // A missing key fails with a General error that names it. A present key is turned into T by
    // the value's own `decode`, which is given the key.
    template <typename T>
    T required(std::string_view key) const {
        const auto it = values_.find(key);
        if (it == values_.end())
            throw MTPError(code::General, "Missing engine argument: " + std::string(key));
        return it->second.template decode<T>(key);
    }

    // A flag that is missing or of another type is off.
    bool flag(std::string_view key) const {
        // Any std::exception from reading or decoding the key gives false rather than failing the
        // request.
        try {
            return required<bool>(key);
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    // Held by reference, so the object must outlive this reader. In `dispatch` it is
    // `request.arguments`, which lasts through the operation call.
    const JSONValue::Object& values_;
};

// A local path as a file URL names it: absolute, and without a trailing slash, so that its
// last piece is the item's name. An empty or relative path names nothing the engine host can
// reach: it has no folder of its own to resolve it in.
std::filesystem::path localPath(const std::string& text) {
    TransferSafety::validateLocalPath(text);
    // An empty text also ends here, since it does not start with a slash. errno is set to ENOENT
    // just before `LocalDirectory::failure` is built.
    if (!text.starts_with('/')) {
        errno = ENOENT;
        throw LocalDirectory::failure(text);
    }
    return withoutTrailingSeparators(text);
}

// Every source is checked before `upload` is called, because the arguments are evaluated first.
// One bad path therefore fails the whole request before any file moves.
std::vector<std::filesystem::path> localPaths(const std::vector<std::string>& texts) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(texts.size());
    for (const auto& text : texts)
        paths.push_back(localPath(text));
    return paths;
}

// `run` is a plain function pointer, so each entry's lambda must capture nothing; that is what
// lets the table be constexpr.
struct OperationEntry {
    std::string_view name;
    EngineResult (*run)(PyluneEngine& engine, const Arguments& arguments, const DeviceInfo& checked);
};

// Every operation but "Initialize" and "Dispose", which run before the identity check.
constexpr std::array operations{
    OperationEntry{"FetchDeviceInfo",
                   [](PyluneEngine&, const Arguments&, const DeviceInfo& checked) -> EngineResult {
                       return JSONValue::encode(checked);
                   }},
    OperationEntry{"FetchStorages",
                   [](PyluneEngine& engine, const Arguments&, const DeviceInfo&) -> EngineResult {
                       return JSONValue::encode(engine.storages());
                   }},
    OperationEntry{"Walk",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       // Unlike most entries, this returns `engine.list`'s result as it is, not
                       // through `JSONValue::encode`. A missing or mistyped "recursive" or
                       // "skipDisallowedFiles" counts as false.
                       const auto storage = a.required<std::uint32_t>("storageId");
                       const auto path = a.required<std::string>("fullPath");
                       const auto recursive = a.flag("recursive");
                       const auto filter = a.flag("skipDisallowedFiles");
                       return engine.list(storage, path, recursive, filter);
                   }},
    OperationEntry{"FileExists",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       const auto path = a.required<std::string>("fullPath");
                       const auto storage = a.required<std::uint32_t>("storageId");
                       // The answer carries the path as asked. A missing item is false; any other
                       // failure propagates from `exists`.
                       return JSONValue::encode(Existence{path, engine.exists(storage, path)});
                   }},
    OperationEntry{"MakeDirectory",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       const auto storage = a.required<std::uint32_t>("storageId");
                       engine.makeDirectory(storage, a.required<std::string>("fullPath"));
                       return JSONValue::boolean(true);
                   }},
    OperationEntry{"RenameFile",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       const auto storage = a.required<std::uint32_t>("storageId");
                       const auto path = a.required<std::string>("fullPath");
                       engine.rename(storage, path, a.required<std::string>("newFileName"));
                       return JSONValue::boolean(true);
                   }},
    OperationEntry{"DeleteFile",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       const auto storage = a.required<std::uint32_t>("storageId");
                       engine.remove(storage, a.required<std::vector<std::string>>("files"));
                       return JSONValue::boolean(true);
                   }},
    OperationEntry{"UploadFiles",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       const auto sources = a.required<std::vector<std::string>>("sources");
                       const auto storage = a.required<std::uint32_t>("storageId");
                       const auto destination = a.required<std::string>("destination");
                       engine.upload(storage, localPaths(sources), destination);
                       return JSONValue::boolean(true);
                   }},
    OperationEntry{"DownloadFiles",
                   [](PyluneEngine& engine, const Arguments& a, const DeviceInfo&) -> EngineResult {
                       const auto storage = a.required<std::uint32_t>("storageId");
                       const auto sources = a.required<std::vector<std::string>>("sources");
                       // The sources stay phone paths; only the destination is checked as a local
                       // path.
                       engine.download(storage, sources, localPath(a.required<std::string>("destination")));
                       return JSONValue::boolean(true);
                   }},
};

} // namespace

// `resolve` is called only for its failure. NotFound means false, any other MTPError is rethrown,
// and a successful resolve means true.
bool PyluneEngine::exists(std::uint32_t storage, std::string_view path) {
    try {
        resolve(path, storage);
        return true;
    } catch (const MTPError& error) {
        if (error.code() == code::NotFound) return false;
        throw;
    }
}

JSONValue PyluneEngine::perform(const BridgeRequest& request, const EventSink& onEvent) {
    return respond(request, onEvent).value();
}

EngineResult PyluneEngine::respond(const BridgeRequest& request, const EventSink& onEvent) {
    // Adapts a callback to `EngineEvents`. An empty sink silently drops every event. `sink` refers
    // to `onEvent`, which outlives the nested `respond` call.
    struct Forwarded final : EngineEvents {
        explicit Forwarded(const EventSink& to)
            : sink(to) {}
        void event(std::string_view phase, const JSONValue& data) override {
            if (sink) sink(phase, data);
        }
        const EventSink& sink;
    } events(onEvent);
    return respond(request, events);
}

EngineResult PyluneEngine::respond(const BridgeRequest& request, EngineEvents& events) {
    // Whatever happens, the event sink and this request's listings end with the request.
    struct RequestScope {
        PyluneEngine& engine;
        RequestScope(PyluneEngine& e, EngineEvents& sink)
            : engine(e) {
            engine.event_ = &sink;
            engine.listings_.clear();
        }
        ~RequestScope() {
            engine.event_ = nullptr;
            engine.listings_.clear();
        }
    } scope(*this, events);
    // Phones give dates in local time: a zone changed since the last request counts from this one.
    readLocalZone();

    try {
        return dispatch(request);
    } catch (const ResponseFailure& failure) {
        throw failure.presented();
    } catch (const MTPError& error) {
        // Once a transaction has broken the session, nothing that follows can be trusted to
        // mean what its code says: it is reported as the connection needing to be reopened.
        if (session_ && !session_->valid()) throw MTPError(code::Protocol, error.errorDescription());
        throw;
    } catch (const std::exception& error) {
        // The same conversion as above for non-MTP errors, keeping their `what()` text as the
        // description.
        if (session_ && !session_->valid()) throw MTPError(code::Protocol, error.what());
        throw;
    }
}

EngineResult PyluneEngine::dispatch(const BridgeRequest& request) {
    if (request.operation == "Initialize") return JSONValue::encode(connect());
    if (request.operation == "Dispose") {
        close();
        return JSONValue::null();
    }
    // The identity is checked before any argument is read, so even an unknown operation name fails
    // here first if the check fails.
    const auto checked = verifyIdentity();
    const Arguments arguments(request.arguments);
    // A linear search through the table; the first name that matches runs. If none matches, the
    // request fails with a General error that quotes the name.
    for (const auto& operation : operations)
        if (operation.name == request.operation) return operation.run(*this, arguments, checked);
    throw MTPError(code::General, "Unknown engine operation: " + request.operation);
}

} // namespace pylune
