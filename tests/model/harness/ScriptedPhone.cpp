/*
 * Behaves as an in-memory phone. request records each call in the shared State, then applies any
 * scripted delay, hang or failure before perform() answers from the path-keyed tree. wait() parks
 * a Completion in State::waiting; a timer, stop() or task cancellation resolves it, and stop()
 * fails every waiter at once. Transfers first replay transferEvents, and with hangBeforeDone set
 * they hang after their data has already moved. Paths are absolute strings with "/" as root, which
 * is never stored as an entry, and folder membership is tested by string prefix.
 */
#include "harness/ScriptedPhone.h"

#include "bridge/concurrency/CancellationHandler.h"
#include "bridge/concurrency/TaskContext.h"
#include "device/TransferProgress.h"
#include "support/TemporaryDirectory.h"
#include "transfer/TransferSafety.h"
#include "wire/BridgeEvent.h"

#include <QTimer>
#include <algorithm>
#include <fstream>

namespace pylune::testing {
namespace {

namespace fs = std::filesystem;

MTPError stoppedByUser() {
    return MTPError(code::Cancelled, "Stopped by user.");
}

std::string text(const JSONValue::Object& arguments, const char* key) {
    return arguments.at(key).asString();
}

std::vector<std::string> texts(const JSONValue::Object& arguments, const char* key) {
    std::vector<std::string> values;
    for (const auto& value : arguments.at(key).asArray())
        values.push_back(value.asString());
    return values;
}

// True for any depth below `folder`, never for the folder itself. The added "/" keeps "/Music2"
// from counting as inside "/Music". The root contains every path but itself.
bool isInside(const std::string& path, const std::string& folder) {
    return folder == "/" ? path != "/" : path.starts_with(folder + "/");
}

// Avoids a doubled slash under the root: ("/", "a") gives "/a", ("/x", "a") gives "/x/a".
std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void reportProgress(const EventHandler& onEvent, const std::string& name, std::int64_t sent,
                    std::int64_t total, std::int64_t filesSent, std::int64_t totalFiles) {
    if (!onEvent) return;
    TransferProgress progress;
    progress.name = name;
    progress.fullPath = name;
    progress.speed = 2'500'000;
    progress.totalFiles = totalFiles;
    progress.filesSent = filesSent;
    progress.bulkFileSize = {total, sent,
                             total > 0 ? 100.0 * static_cast<double>(sent) / static_cast<double>(total) : 0};
    progress.activeFileSize = progress.bulkFileSize;
    BridgeEvent event;
    event.phase = phase::Progress;
    event.result.data = JSONValue::encode(progress);
    onEvent(event);
}

} // namespace

std::vector<std::string> ScriptedPhone::State::operations() const {
    std::vector<std::string> names;
    for (const auto& call : calls)
        names.push_back(call.operation);
    return names;
}

int ScriptedPhone::State::count(const std::string& operation) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const Call& call) { return call.operation == operation; }));
}

ScriptedPhone::ScriptedPhone(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

// Recurses upward until it meets the root or an existing parent, so missing parents are inserted
// first as folders. Adding "/A/B/c" to an empty tree inserts "/A", then "/A/B", then the file. An
// existing entry at `path` is replaced. Folders always get size 0 and an empty date, whatever was
// passed.
void ScriptedPhone::add(State& state, const std::string& path, bool isFolder, std::int64_t size,
                        std::string date) {
    const std::string parent = paths::parent(path);
    if (parent != "/" && !state.tree.contains(parent)) add(state, parent, true);
    state.tree[path] = RemoteFile(paths::lastComponent(path), path, isFolder ? 0 : size, isFolder, 0,
                                  isFolder ? "" : std::move(date));
}

// With no duration, only stop() or cancellation ends the wait. Cancellation calls stop(), which
// fails every waiter, not just this one. The failure is held so the completion leaves `waiting` on
// both paths before the exception propagates.
QCoro::Task<void> ScriptedPhone::wait(std::optional<std::chrono::milliseconds> duration) {
    auto woken = Completion<void>::make();
    state_->waiting.push_back(woken);
    QTimer timer;
    if (duration) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [woken] { woken->succeed(); });
        timer.start(*duration);
    }
    // A cancelled task stops the transport, as the bridge client does.
    const auto registration = onCancelOnMainThread(TaskContext::current(), nullptr, [this] { stop(); });
    std::exception_ptr failure;
    try {
        co_await *woken;
    } catch (...) {
        failure = std::current_exception();
    }
    std::erase(state_->waiting, woken);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<JSONValue> ScriptedPhone::request(std::string operation, JSONValue::Object arguments,
                                              EventHandler onEvent) {
    checkCancellation();
    // The local copy keeps the shared state alive across the suspensions below. The order matters:
    // a scripted failure fires only after its delay. A hang ended by stop() throws "Cancelled"
    // instead of the scripted failure.
    const auto state = state_;
    state->calls.push_back({operation, arguments});
    if (const auto delay = state->delays.find(operation); delay != state->delays.end())
        co_await wait(delay->second);
    if (state->hangs.contains(operation)) co_await wait(std::nullopt);
    if (const auto failure = state->failures.find(operation); failure != state->failures.end())
        throw failure->second;
    // Only these two operations replay transferEvents and honour hangBeforeDone.
    const bool transfer = operation == "UploadFiles" || operation == "DownloadFiles";
    if (transfer && onEvent)
        for (const auto& event : state->transferEvents)
            onEvent(event);
    auto result = perform(operation, arguments, onEvent);
    // The tree has already changed when this hang starts. If it is stopped here, the caller sees a
    // cancellation even though the data moved.
    if (transfer && state->hangBeforeDone) co_await wait(std::nullopt);
    co_return result;
}

void ScriptedPhone::stop() {
    ++state_->stops;
    // Iterates over a copy, so a waiter that removes itself from `waiting` when resumed cannot
    // invalidate the loop.
    for (const auto& waiting : std::vector(state_->waiting))
        waiting->fail(std::make_exception_ptr(stoppedByUser()));
}

JSONValue ScriptedPhone::perform(const std::string& operation, const JSONValue::Object& arguments,
                                 const EventHandler& onEvent) {
    State& state = *state_;
    if (operation == "Initialize" || operation == "FetchDeviceInfo") return JSONValue::encode(state.device);
    if (operation == "FetchStorages") return JSONValue::encode(state.storages);
    if (operation == "Dispose") return JSONValue::null();
    if (operation == "Walk") {
        const std::string folder = text(arguments, "fullPath");
        const bool recursive = arguments.at("recursive").asBoolean();
        const bool filtered = arguments.at("skipDisallowedFiles").asBoolean();
        // The root needs no entry. Any other folder must exist, or the walk throws NotFound.
        if (folder != "/" && !state.tree.contains(folder)) throw MTPError(code::NotFound, "No such folder.");
        std::vector<RemoteFile> listing;
        for (const auto& [path, entry] : state.tree) {
            // A recursive walk lists every descendant; otherwise only entries whose parentPath
            // equals the folder. Metadata names are dropped only when asked. Results follow the
            // map's lexicographic path order.
            if (!(recursive ? isInside(path, folder) : entry.parentPath == folder)) continue;
            if (filtered && TransferSafety::isMetadataName(entry.name)) continue;
            listing.push_back(entry);
        }
        return JSONValue::encode(listing);
    }
    if (operation == "MakeDirectory") {
        // Creates missing parents too, and succeeds even when the folder already exists.
        add(state, text(arguments, "fullPath"), true);
        return JSONValue::boolean(true);
    }
    if (operation == "RenameFile") {
        const std::string from = text(arguments, "fullPath");
        // The item stays in its parent; it and every descendant are re-keyed by swapping the
        // prefix. Renaming "/Music" to "Songs" turns "/Music/a.mp3" into "/Songs/a.mp3", keeping
        // size, kind and date.
        const std::string to = childPath(paths::parent(from), text(arguments, "newFileName"));
        std::map<std::string, RemoteFile> renamed;
        for (auto& [path, entry] : state.tree) {
            if (path != from && !isInside(path, from)) {
                renamed.emplace(path, entry);
                continue;
            }
            const std::string moved = to + path.substr(from.size());
            renamed.emplace(moved, RemoteFile(paths::lastComponent(moved), moved, entry.size, entry.isFolder,
                                              0, entry.dateAdded));
        }
        state.tree = std::move(renamed);
        return JSONValue::boolean(true);
    }
    if (operation == "DeleteFile") {
        // Removes each target and all its descendants. Missing targets are ignored, and the result
        // is always true.
        for (const auto& target : texts(arguments, "files"))
            std::erase_if(state.tree, [&](const auto& item) {
                return item.first == target || isInside(item.first, target);
            });
        return JSONValue::boolean(true);
    }
    if (operation == "UploadFiles") {
        const std::string destination = text(arguments, "destination");
        std::int64_t sent = 0;
        std::int64_t items = 0;
        for (const auto& source : texts(arguments, "sources")) {
            const fs::path local(source);
            std::string name = local.filename().string();
            // Only the top-level item is renamed; nested items keep their local names under the
            // new top path.
            if (const auto renamed = state.uploadRenames.find(name); renamed != state.uploadRenames.end())
                name = renamed->second;
            const std::string top = childPath(destination, name);
            const auto place = [&](const fs::path& item, const std::string& remote) {
                if (fs::is_directory(item)) {
                    add(state, remote, true);
                } else {
                    // `sent` counts the real local size, while uploadSizeError changes only the
                    // size recorded on the phone. Progress reports `sent` as both sent and total,
                    // and `items` as both done and total, so each event reads as complete so far;
                    // folders add to the count but not to the bytes.
                    auto size = static_cast<std::int64_t>(fs::file_size(item));
                    sent += size;
                    if (const auto off = state.uploadSizeError.find(item.filename().string());
                        off != state.uploadSizeError.end())
                        size += off->second;
                    add(state, remote, false, size);
                }
                ++items;
                reportProgress(onEvent, item.filename().string(), sent, sent, items, items);
            };
            place(local, top);
            if (fs::is_directory(local))
                for (const auto& entry : fs::recursive_directory_iterator(local))
                    place(entry.path(), top + "/" + fs::relative(entry.path(), local).generic_string());
        }
        return JSONValue::boolean(true);
    }
    if (operation == "DownloadFiles") {
        const fs::path destination = text(arguments, "destination");
        std::int64_t items = 0;
        for (const auto& source : texts(arguments, "sources")) {
            // Each local path is the remote path relative to the source's parent, so the source
            // keeps its own name. Source "/DCIM/Camera" puts "/DCIM/Camera/IMG_0001.jpg" at
            // destination/Camera/IMG_0001.jpg. Under the root only the leading "/" is stripped.
            const std::string parent = paths::parent(source);
            for (const auto& [path, entry] : state.tree) {
                if (path != source && !isInside(path, source)) continue;
                // Metadata names are always skipped here, with no argument to ask for it.
                if (TransferSafety::isMetadataName(entry.name)) continue;
                const fs::path local =
                    destination / fs::path(path.substr(parent == "/" ? 1 : parent.size() + 1));
                if (entry.isFolder)
                    fs::create_directories(local);
                else
                    makeFile(local, std::string(static_cast<std::size_t>(entry.size), 'x'));
                ++items;
                reportProgress(onEvent, entry.name, 0, 0, items, items);
            }
        }
        return JSONValue::boolean(true);
    }
    // Any other operation fails with a General error, so a test notices a call it did not script.
    throw MTPError(code::General, "Unscripted operation " + operation);
}

} // namespace pylune::testing
