#pragma once

#include "error/MTPError.h"

#include <exception>
#include <optional>
#include <string>

namespace pylune {

// How a failure reads to the user: its title (an MTPError's user title, else the error's own
// description), and for an MTPError its recovery suggestion and detail.
struct ErrorText {
    std::string title;
    std::optional<std::string> suggestion;
    std::optional<std::string> detail;
};

ErrorText describe(std::exception_ptr error);
// The failure as the error the connection screen shows: an MTPError as it is, anything else as
// "ErrorGeneral" with its description.
MTPError asMTPError(std::exception_ptr error);
// A stop: the bridge's "Cancelled" or a cancelled task.
bool isCancellation(std::exception_ptr error);

} // namespace pylune
