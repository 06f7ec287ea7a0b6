#pragma once

// How the application's side of the pipe runs.
//
// - Everything here runs on the main thread's Qt event loop. Asynchronous steps are C++20
//   coroutines (QCoro::Task); failures are thrown exceptions.
// - A suspended coroutine is resumed only by a job queued on the event loop (Completion),
//   never from inside the call that completes it: code that calls BridgeClient::stop() and
//   then changes state sees its own changes before any waiting caller runs again.
// - QCoro 0.8 has no cancellation, so tasks carry their own: CancellableTask runs a body on
//   the main thread under a CancellationSource of its own (core/task/Cancellation.h). Its token
//   is TaskContext's current one while the body runs, and every suspension point here
//   (Completion, sleepFor, runInBackground) captures the current token when it suspends and
//   restores it when it resumes, so MTPTransport::request and checkCancellation() see the
//   token of the task they run in. A foreign awaitable (a raw QCoro timer or signal) would
//   resume without it: inside a task, await only these steps and coroutines built on them.
// - Cancellation may be raised on any thread; onCancelOnMainThread turns it into work queued
//   on the main thread. A request made when its task is already cancelled throws
//   CancellationError and starts nothing; cancelling while it waits queues the client's stop.
// - Background work (a manifest walk, a publish, reading a long event line or a long listing)
//   runs on the thread pool through runInBackground and is awaited to its end; it is handed
//   the task's token, which it may check from its own thread.

#include "bridge/concurrency/Background.h"
#include "bridge/concurrency/CancellableTask.h"
#include "bridge/concurrency/CancellationHandler.h"
#include "bridge/concurrency/Completion.h"
#include "bridge/concurrency/MainThread.h"
#include "bridge/concurrency/Sleep.h"
#include "bridge/concurrency/TaskContext.h"
