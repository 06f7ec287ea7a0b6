#pragma once

#include "task/Cancellation.h"

#include <functional>

class QObject;

namespace pylune {

// A cancellation handler around a wait: when `token` is cancelled (on any thread), `work` is
// queued on the main thread, where it runs unless `context` (when given) is gone by then. The
// handler is withdrawn when the returned registration goes away; a token already cancelled
// queues the work at once.
[[nodiscard]] CancellationRegistration onCancelOnMainThread(const CancellationToken& token, QObject* context,
                                                            std::function<void()> work);

} // namespace pylune
