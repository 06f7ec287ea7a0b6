#pragma once

#include "bridge/ListingLine.h"
#include "bridge/MTPTransport.h"
#include "bridge/concurrency/CancellableTask.h"
#include "bridge/concurrency/Completion.h"
#include "bridge/process/BootClock.h"
#include "bridge/process/ChildProcess.h"
#include "device/RemoteListing.h"
#include "system/FileDescriptor.h"
#include "wire/UUID.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace pylune {

// How long a request may go without news, how often that is checked, and how long a stopped
// engine host has between SIGTERM and SIGKILL.
struct BridgeTiming {
    std::chrono::milliseconds longIdle{300'000}; // "Walk" and operations whose name holds "Files"
    std::chrono::milliseconds shortIdle{30'000};
    std::chrono::milliseconds tick{1'000};
    std::chrono::milliseconds killGrace{1'000};
};

// The application's side of the pipe: owns the engine host as a child process, writes one
// request line per device operation, hands the intermediate events to the caller and ends the
// request with its "done" event. One request at a time, each guarded by an idle time-out and
// by a limit on unparsed input. Runs on the main thread (see concurrency/Concurrency.h), except
// that a line of `backgroundLine` bytes or more (a large listing) is read on the thread pool, so
// that reading it never stalls the main thread; the lines after it wait for it, and so does the
// end of the child, so that everything is still handled in the order it arrived. A line of
// `backgroundListingLine` bytes or more while requestListing waits is read straight into its
// listing, never into a JSON tree.
class BridgeClient final : public MTPTransport {
public:
    using Timing = BridgeTiming;

    // Unparsed event input at which the engine host is given up (64 MiB).
    static constexpr std::size_t inputLimit = 67'108'864;
    // A line this long (1 MB, line feed not counted) takes the main thread over a frame's time
    // to read; it is read in the background.
    static constexpr std::size_t backgroundLine = 1'000'000;
    // The same for the answer to requestListing, whose entries take longer to read than their
    // bytes do to parse: some three hundred of them.
    static constexpr std::size_t backgroundListingLine = 64 * 1024;

    // Starts nothing: the engine host is launched by the first request.
    BridgeClient(std::filesystem::path executable, std::vector<std::string> arguments, Timing timing = {});
    // Closes the pipes, so the engine host ends at the end of its input (it is collected in the
    // background); a request still waiting fails with ("Cancelled", "Stopped by user.").
    ~BridgeClient() override;
    BridgeClient(const BridgeClient&) = delete;
    BridgeClient& operator=(const BridgeClient&) = delete;

    QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object arguments,
                                   EventHandler onEvent = {}) override;
    QCoro::Task<RemoteListing> requestListing(std::string operation, JSONValue::Object arguments) override;
    // Fails the request in flight with ("Cancelled", "Stopped by user.") and stops the engine
    // host; the next request launches a fresh one.
    void stop() override;
    // Waits until the engine host stopped last has exited and been collected: a stopped engine
    // host first lets the phone go, and until it has, the phone's interface is still claimed.
    // It is killed at the kill deadline, so the wait ends soon after; at the latest one more
    // kill grace later, for a child that even the kill does not end at once.
    QCoro::Task<void> waitUntilStopped() override;
    // Blocks until every engine host that any client stopped has ended and been collected, at
    // most `limit`: for the program's end, when no event loop runs any more.
    static void awaitStoppedEngineHosts(std::chrono::milliseconds limit);

private:
    // An engine host that was stopped and has not been collected yet (main thread only).
    struct Stopping {
        BootClock::time_point stoppedAt;
        bool collected = false;
        std::vector<std::shared_ptr<Completion<void>>> waiters;
    };

    struct Pending {
        UUID id;
        // One of the two: a request's, or a listing request's.
        std::shared_ptr<Completion<JSONValue>> completion;
        std::shared_ptr<Completion<RemoteListing>> listing;
        std::shared_ptr<const EventHandler> onEvent;
        std::chrono::milliseconds deadline;
        BootClock::time_point lastActivity;
        std::optional<std::string> progressMarker;
    };

    void start();
    // The request's steps up to the wait for its end, shared by both kinds.
    template <typename Result>
    QCoro::Task<Result> send(std::string operation, JSONValue::Object arguments, EventHandler onEvent);
    void writeLine(std::string_view line);
    void flushInput();
    void inputWritable(UUID generation);
    void readOutput(UUID generation, int maxReads);
    void childEnded(UUID generation);
    void consume(std::string_view data);
    // Handles the complete lines in the buffer, in order, up to the first long one, which goes
    // to the background with the buffer it is in.
    void takeLines();
    void handleLine(std::string_view line);
    void handleEvent(ListingLine received);
    // Ends the pending request with its "done" event.
    static void finish(Pending& finished, ListingLine received);
    static void fail(Pending& pending, std::exception_ptr error);
    void readInBackground(std::size_t lineStart, std::size_t length);
    // The background reading of a long line has ended; the lines behind it go on.
    void lineRead(ListingLine received, std::exception_ptr error);
    void reportExit();
    // Stops watching and closes both pipes; what was buffered either way is dropped.
    void closePipes();
    void stop(std::exception_ptr error);
    std::chrono::milliseconds deadlineFor(std::string_view operation) const;
    static QCoro::Task<void> watch(QPointer<QObject> anchor, BridgeClient* client,
                                   std::chrono::milliseconds tick);
    static QCoro::Task<void> readLine(QPointer<QObject> anchor, BridgeClient* client, UUID generation,
                                      std::shared_ptr<const std::string> text, std::size_t lineStart,
                                      std::size_t length, bool listing);

    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    Timing timing_;
    std::optional<ChildProcess> process_;
    FileDescriptor input_;
    FileDescriptor output_;
    std::unique_ptr<QSocketNotifier> inputReady_;
    std::unique_ptr<QSocketNotifier> outputReady_;
    std::unique_ptr<QSocketNotifier> childExit_;
    // Request bytes the engine host has not taken yet: written as its input pipe has room,
    // so that an engine host that stops reading cannot block the main thread.
    std::string unsent_;
    std::string buffer_;
    std::size_t scanned_ = 0; // bytes at the start of buffer_ known to hold no line feed
    // A long line is being read in the background: buffer_ only collects until it is done.
    bool readingLine_ = false;
    // The child ended while a long line was being read; its end is reported after the lines.
    bool endedMeanwhile_ = false;
    std::optional<Pending> pending_;
    std::shared_ptr<Stopping> stopping_;
    CancellableTask watchdog_;
    UUID generation_ = UUID::random();
    // Lives exactly as long as the client: what queued work and the watchdog hold weakly.
    QObject anchor_;
};

} // namespace pylune
