#pragma once

#include "task/Cancellation.h"

namespace pylune {

// The cancellation token of the task whose code runs on this thread right now. A
// CancellableTask makes its token current while its body runs, and every suspension point of
// this layer puts it back when it resumes the body, so code deep inside a task (a transport
// request, a background step) sees the flag of the task it belongs to. Outside any task the
// token is the default one, which is never cancelled.
class TaskContext {
public:
    TaskContext() = delete;

    static const CancellationToken& current() noexcept;

    // Makes `token` current until the scope ends, then restores the previous one.
    class Scope {
    public:
        explicit Scope(CancellationToken token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CancellationToken previous_;
    };
};

// Throws CancellationError when the current task has been cancelled.
void checkCancellation();

} // namespace pylune
