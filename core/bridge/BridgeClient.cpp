#include "bridge/BridgeClient.h"

#include "bridge/concurrency/Background.h"
#include "bridge/concurrency/CancellationHandler.h"
#include "bridge/concurrency/MainThread.h"
#include "bridge/concurrency/Sleep.h"
#include "bridge/concurrency/TaskContext.h"
#include "bridge/process/ChildReaper.h"
#include "device/TransferProgress.h"
#include "error/MTPError.h"
#include "system/SystemError.h"
#include "wire/BridgeRequest.h"
#include "wire/LineFraming.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace pylune {
namespace {

constexpr std::size_t chunkSize = 64 * 1024;
// Reads per wake-up, so that a flood of output still lets the event loop breathe: a quarter
// megabyte, which even copied into fresh memory takes far less than a frame.
constexpr int readsPerWake = 4;
constexpr int allReads = -1;
// A buffer grown by one huge listing is given back once it is empty.
constexpr std::size_t keptBufferCapacity = 1 << 20;
// Past what one wake-up reads, a line is on its way to being long: room for the longest is
// set aside then, while what there is to move into it is still small.
constexpr std::size_t longLineRoom = static_cast<std::size_t>(readsPerWake) * chunkSize;

std::exception_ptr stoppedByUser() {
    return std::make_exception_ptr(MTPError(code::Cancelled, "Stopped by user."));
}

// A notifier must not be deleted inside its own activation, where stop() may run.
void retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    if (QCoreApplication::instance() == nullptr) {
        notifier.reset();
        return;
    }
    MainThread::post([retired = std::shared_ptr<QSocketNotifier>(std::move(notifier))] {});
}

// The position a "progress" or "preprocess" event reports; what counts as news for the idle
// time-out.
std::optional<std::string> progressMarker(const BridgeEvent& event) {
    const auto& data = event.result.data;
    if (!data) return std::nullopt;
    if (event.phase == phase::Progress) {
        try {
            const auto progress = data->decode<TransferProgress>();
            return progress.fullPath + "|" + std::to_string(progress.bulkFileSize.sent) + "|" +
                   std::to_string(progress.filesSent);
        } catch (const JSONError&) {
            return std::nullopt;
        }
    }
    if (event.phase == phase::Preprocess) {
        const auto path = data->find("fullPath");
        if (path && path->kind() == JSONValue::Kind::string) return path->asString();
    }
    return std::nullopt;
}

} // namespace

BridgeClient::BridgeClient(std::filesystem::path executable, std::vector<std::string> arguments,
                           Timing timing)
    : executable_(std::move(executable))
    , arguments_(std::move(arguments))
    , timing_(timing) {}

BridgeClient::~BridgeClient() {
    watchdog_.cancel();
    closePipes();
    process_.reset();
    if (pending_) fail(*pending_, stoppedByUser());
    if (stopping_)
        for (const auto& waiter : stopping_->waiters)
            waiter->succeed();
}

std::chrono::milliseconds BridgeClient::deadlineFor(std::string_view operation) const {
    // Case-sensitive: "UploadFiles", "DownloadFiles" and "Walk" may take long between news.
    const bool walksOrTransfers = operation.find("Files") != std::string_view::npos || operation == "Walk";
    return walksOrTransfers ? timing_.longIdle : timing_.shortIdle;
}

QCoro::Task<JSONValue> BridgeClient::request(std::string operation, JSONValue::Object arguments,
                                             EventHandler onEvent) {
    return send<JSONValue>(std::move(operation), std::move(arguments), std::move(onEvent));
}

QCoro::Task<RemoteListing> BridgeClient::requestListing(std::string operation, JSONValue::Object arguments) {
    return send<RemoteListing>(std::move(operation), std::move(arguments), {});
}

template <typename Result>
QCoro::Task<Result> BridgeClient::send(std::string operation, JSONValue::Object arguments,
                                       EventHandler onEvent) {
    if (pending_) throw MTPError(code::General, "Another device operation is still running.");
    const CancellationToken token = TaskContext::current();
    token.throwIfCancelled();
    start();

    const BridgeRequest outgoing{UUID::random(), std::move(operation), std::move(arguments)};
    const std::string line = encodeLine(outgoing);
    auto completion = Completion<Result>::make();
    pending_ = Pending{outgoing.id,
                       nullptr,
                       nullptr,
                       onEvent ? std::make_shared<const EventHandler>(std::move(onEvent)) : nullptr,
                       deadlineFor(outgoing.operation),
                       BootClock::now(),
                       std::nullopt};
    if constexpr (std::is_same_v<Result, RemoteListing>)
        pending_->listing = completion;
    else
        pending_->completion = completion;
    // Whatever is pending when the queued stop runs is stopped: by then this request may have
    // ended, and stopping the engine host is still what a cancelled caller asked for.
    const auto cancellation = onCancelOnMainThread(token, &anchor_, [this] { stop(); });
    if (input_) {
        try {
            writeLine(line);
        } catch (...) {
            stop(std::current_exception());
        }
    }
    if (pending_ && pending_->id == outgoing.id)
        watchdog_ = CancellableTask::start([anchor = QPointer<QObject>(&anchor_), this, tick = timing_.tick] {
            return watch(anchor, this, tick);
        });
    co_return co_await *completion;
}

void BridgeClient::stop() {
    stop(stoppedByUser());
}

QCoro::Task<void> BridgeClient::waitUntilStopped() {
    const std::shared_ptr<Stopping> stopping = stopping_;
    if (!stopping || stopping->collected) co_return;
    const auto left = stopping->stoppedAt + 2 * timing_.killGrace - BootClock::now();
    if (left <= BootClock::duration::zero()) co_return;
    auto woken = Completion<void>::make();
    stopping->waiters.push_back(woken);
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left), &anchor_,
                       [woken] { woken->succeed(); });
    co_await *woken;
}

void BridgeClient::awaitStoppedEngineHosts(std::chrono::milliseconds limit) {
    ChildReaper::shared().waitUntilIdle(limit);
}

void BridgeClient::start() {
    if (process_) return;
    ::signal(SIGPIPE, SIG_IGN);
    generation_ = UUID::random();
    const UUID generation = generation_;

    ChildProcess child = ChildProcess::launch(executable_, arguments_);
    input_ = child.takeInput();
    output_ = child.takeOutput();
    inputReady_ = std::make_unique<QSocketNotifier>(input_.get(), QSocketNotifier::Write);
    inputReady_->setEnabled(false);
    QObject::connect(inputReady_.get(), &QSocketNotifier::activated, &anchor_,
                     [this, generation] { inputWritable(generation); });
    outputReady_ = std::make_unique<QSocketNotifier>(output_.get(), QSocketNotifier::Read);
    QObject::connect(outputReady_.get(), &QSocketNotifier::activated, &anchor_,
                     [this, generation] { readOutput(generation, readsPerWake); });
    childExit_ = std::make_unique<QSocketNotifier>(child.exitDescriptor(), QSocketNotifier::Read);
    QObject::connect(childExit_.get(), &QSocketNotifier::activated, &anchor_,
                     [this, generation] { childEnded(generation); });
    process_.emplace(std::move(child));
}

void BridgeClient::writeLine(std::string_view line) {
    // Behind whatever an earlier request left unsent, so lines never interleave.
    unsent_.append(line);
    flushInput();
}

void BridgeClient::flushInput() {
    std::size_t taken = 0;
    while (taken < unsent_.size()) {
        const auto written = ::write(input_.get(), unsent_.data() + taken, unsent_.size() - taken);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            throw systemError(errno, "send the request to", executable_);
        }
        taken += static_cast<std::size_t>(written);
    }
    unsent_.erase(0, taken);
    inputReady_->setEnabled(!unsent_.empty());
}

void BridgeClient::inputWritable(UUID generation) {
    if (generation != generation_) return;
    try {
        flushInput();
    } catch (...) {
        stop(std::current_exception());
    }
}

void BridgeClient::readOutput(UUID generation, int maxReads) {
    char chunk[chunkSize];
    for (int reads = 0; generation == generation_ && (maxReads < 0 || reads < maxReads); ++reads) {
        const auto count = ::read(output_.get(), chunk, sizeof chunk);
        if (count > 0) {
            consume(std::string_view(chunk, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // At the end of the output the child's own end follows; a level-triggered notifier
        // would otherwise report the empty pipe forever.
        if (count == 0 || errno != EAGAIN) outputReady_->setEnabled(false);
        return;
    }
}

void BridgeClient::childEnded(UUID generation) {
    if (generation != generation_) return;
    // What the child wrote before it ended is still in the pipe, and it happened first.
    readOutput(generation, allReads);
    if (generation != generation_) return;
    if (readingLine_) {
        // The exit descriptor stays readable: quiet until the lines before the end are handled.
        childExit_->setEnabled(false);
        endedMeanwhile_ = true;
        return;
    }
    reportExit();
}

void BridgeClient::reportExit() {
    const int status = process_->collect().value_or(-1);
    stop(std::make_exception_ptr(
        MTPError(code::Disconnected, "The USB helper exited (" + std::to_string(status) + ").")));
}

void BridgeClient::consume(std::string_view data) {
    // Growing step by step, the buffer of a long line would be copied megabytes at a time into
    // fresh memory, all in one event; it grows once instead, to the most it may hold, in memory
    // the system only provides as it is written.
    if (const std::size_t size = buffer_.size() + data.size();
        size > buffer_.capacity() && size > longLineRoom)
        buffer_.reserve(inputLimit + chunkSize);
    buffer_.append(data);
    if (buffer_.size() >= inputLimit) {
        stop(std::make_exception_ptr(
            MTPError(code::General, "The device response exceeded the 64 MB safety limit.")));
        return;
    }
    if (!readingLine_) takeLines();
}

void BridgeClient::takeLines() {
    const UUID generation = generation_;
    std::size_t lineStart = 0;
    for (auto end = buffer_.find('\n', scanned_); end != std::string::npos;
         end = buffer_.find('\n', lineStart)) {
        const bool listing = pending_ && pending_->listing;
        if (end - lineStart >= (listing ? backgroundListingLine : backgroundLine)) {
            readInBackground(lineStart, end - lineStart);
            return;
        }
        const std::string_view line(buffer_.data() + lineStart, end - lineStart);
        lineStart = end + 1;
        handleLine(line);
        if (generation != generation_) return; // stopped; the buffer is gone with the child
    }
    buffer_.erase(0, lineStart);
    scanned_ = buffer_.size();
    if (buffer_.empty() && buffer_.capacity() > keptBufferCapacity) buffer_ = std::string();
}

void BridgeClient::readInBackground(std::size_t lineStart, std::size_t length) {
    // The line leaves inside the whole buffer, which is not copied; only what follows it stays.
    auto text = std::make_shared<const std::string>(std::move(buffer_));
    buffer_.assign(*text, lineStart + length + 1);
    scanned_ = 0;
    readingLine_ = true;
    const bool listing = pending_ && pending_->listing;
    CancellableTask::start([anchor = QPointer<QObject>(&anchor_), this, generation = generation_,
                            text = std::move(text), lineStart, length, listing]() mutable {
        return readLine(anchor, this, generation, std::move(text), lineStart, length, listing);
    });
}

QCoro::Task<void> BridgeClient::readLine(QPointer<QObject> anchor, BridgeClient* client, UUID generation,
                                         std::shared_ptr<const std::string> text, std::size_t lineStart,
                                         std::size_t length, bool listing) {
    // The text goes with the work, so that it is also freed off the main thread.
    auto reading = runInBackground([text = std::move(text), lineStart, length,
                                    listing](const CancellationToken&) {
        const std::string_view line = std::string_view(*text).substr(lineStart, length);
        return listing ? decodeListingLine(line) : ListingLine{decodeLine<BridgeEvent>(line), {}, nullptr};
    });
    ListingLine received;
    std::exception_ptr error;
    try {
        received = co_await std::move(reading);
    } catch (...) {
        error = std::current_exception();
    }
    // A child stopped meanwhile took its lines with it.
    if (anchor.isNull() || generation != client->generation_) co_return;
    client->lineRead(std::move(received), error);
}

void BridgeClient::lineRead(ListingLine received, std::exception_ptr error) {
    readingLine_ = false;
    const UUID generation = generation_;
    if (error)
        stop(error);
    else
        handleEvent(std::move(received));
    if (generation != generation_) return;
    takeLines();
    if (generation != generation_ || readingLine_ || !endedMeanwhile_) return;
    reportExit();
}

void BridgeClient::handleLine(std::string_view line) {
    BridgeEvent received;
    try {
        received = decodeLine<BridgeEvent>(line);
    } catch (...) {
        stop(std::current_exception());
        return;
    }
    handleEvent({std::move(received), std::nullopt, nullptr});
}

void BridgeClient::handleEvent(ListingLine received) {
    if (!pending_ || received.event.id != pending_->id) return;

    if (auto marker = progressMarker(received.event); marker && marker != pending_->progressMarker) {
        pending_->lastActivity = BootClock::now();
        pending_->progressMarker = std::move(marker);
    }

    if (received.event.phase == phase::Done) {
        Pending finished = std::move(*pending_);
        pending_.reset();
        watchdog_.cancel();
        watchdog_ = {};
        finish(finished, std::move(received));
        return;
    }

    try {
        received.event.result.throwIfFailed();
        // Held by this call, so a handler that stops the client does not destroy itself.
        if (const auto handler = pending_->onEvent) (*handler)(received.event);
    } catch (...) {
        stop(std::current_exception());
    }
}

void BridgeClient::finish(Pending& finished, ListingLine received) {
    try {
        JSONValue data = std::move(received.event.result).checked();
        if (finished.completion) {
            finished.completion->succeed(std::move(data));
            return;
        }
        if (received.listingError) std::rethrow_exception(received.listingError);
        if (received.listing)
            finished.listing->succeed(std::move(*received.listing));
        else if (data.isNull())
            finished.listing->succeed();
        else
            finished.listing->succeed(data.decode<RemoteListing>());
    } catch (...) {
        fail(finished, std::current_exception());
    }
}

void BridgeClient::fail(Pending& pending, std::exception_ptr error) {
    if (pending.completion)
        pending.completion->fail(std::move(error));
    else
        pending.listing->fail(std::move(error));
}

void BridgeClient::closePipes() {
    retire(inputReady_);
    retire(outputReady_);
    retire(childExit_);
    input_.reset();
    output_.reset();
    unsent_.clear();
    buffer_.clear();
    scanned_ = 0;
    readingLine_ = false;
    endedMeanwhile_ = false;
}

void BridgeClient::stop(std::exception_ptr error) {
    generation_ = UUID::random();
    watchdog_.cancel();
    watchdog_ = {};
    closePipes();
    std::optional<ChildProcess> child = std::move(process_);
    process_.reset();
    if (child && child->running()) {
        auto stopping = std::make_shared<Stopping>();
        stopping->stoppedAt = BootClock::now();
        stopping_ = stopping;
        // From the reaper's thread to this one, where the record lives.
        child->terminate(timing_.killGrace, [stopping] {
            MainThread::post([stopping] {
                stopping->collected = true;
                for (const auto& waiter : std::exchange(stopping->waiters, {}))
                    waiter->succeed();
            });
        });
    }
    child.reset(); // an ended child is collected here
    if (auto taken = std::exchange(pending_, std::nullopt)) fail(*taken, std::move(error));
}

QCoro::Task<void> BridgeClient::watch(QPointer<QObject> anchor, BridgeClient* client,
                                      std::chrono::milliseconds tick) {
    while (!TaskContext::current().isCancelled()) {
        try {
            co_await sleepFor(tick);
        } catch (const CancellationError&) {
        }
        if (TaskContext::current().isCancelled() || anchor.isNull() || !client->pending_) co_return;
        // A line that has arrived in full is no silence, however long reading it takes.
        if (client->readingLine_) continue;
        const Pending& pending = *client->pending_;
        if (BootClock::now() - pending.lastActivity > pending.deadline) {
            client->stop(std::make_exception_ptr(MTPError(code::Timeout, "The operation timed out.")));
            co_return;
        }
    }
}

} // namespace pylune
