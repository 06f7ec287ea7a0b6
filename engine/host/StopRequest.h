#pragma once

#include "host/EventWriter.h"
#include "host/RequestReader.h"
#include "session/StopSignal.h"

#include <chrono>

namespace pylune {

// Why the engine host must stop before the end of its input: the application ended it with
// SIGTERM, or it is gone, its end of the output pipe closed or, while a transfer runs, its end
// of the input pipe. A transfer in flight then ends the way the phone expects instead of
// being cut off, and the phone stays usable for the next program.
//
// Asked before every transaction, it is also where the events `events` holds go out: the
// engine is about to wait on the phone, and the application counts events while it waits.
class StopRequest final : public StopSignal {
public:
    // Handles SIGTERM from now on (one instance per process). `input` is read by `reader`.
    StopRequest(int input, const RequestReader& reader, EventWriter& events);
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    bool requested(bool transferring) override;

    static bool signalled();
    // Readable from the first SIGTERM on, for a wait that must end with it.
    static int wakeDescriptor();
    void outputLost() { outputLost_ = true; }
    bool outputIsLost() const { return outputLost_; }
    // Ends the process as SIGTERM would have, now that it has let the phone go.
    [[noreturn]] static void endBySignal();

private:
    // The writing end of the input is closed and nothing of it is left to read. Looked at
    // now and then only: it is asked between every two pieces of a transfer.
    bool inputEnded();

    int input_;
    const RequestReader& reader_;
    EventWriter& events_;
    bool outputLost_ = false;
    bool inputEnded_ = false;
    std::chrono::steady_clock::time_point nextLook_{};
};

} // namespace pylune
