#pragma once

#include <chrono>

namespace pylune::testing {

// How long a test waits for a step whose subject is not time (a task to end, a program to
// answer or to exit, the rig to start or stop) before it calls itself broken. A sanitizer
// build on a machine with every core busy takes minutes where an idle machine takes seconds
// (reading the 64 MB a client takes at most, a transfer of tens of megabytes through the
// rig): this leaves ten times that, and runs out only for a test that hangs.
inline constexpr std::chrono::seconds patience{300};

} // namespace pylune::testing
