#pragma once

namespace pylune {

// How a session learns that the program must stop: asked before each transaction, and
// between the pieces of a data phase (`transferring`) while much of it is left.
class StopSignal {
public:
    virtual ~StopSignal() = default;

    // A transaction does not begin once this is true; a data phase ends early.
    virtual bool requested(bool transferring) = 0;
};

} // namespace pylune
