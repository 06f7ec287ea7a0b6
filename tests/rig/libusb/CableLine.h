#pragma once

#include <optional>

namespace pylune::rig {

// A fresh connection to the cable's host socket named by PYLUNE_USB_CABLE, or nothing when
// no cable is configured or it does not answer (a machine with no USB devices).
std::optional<int> connectToCable();

} // namespace pylune::rig
