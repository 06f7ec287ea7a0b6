#pragma once

#include "device/RemoteFile.h"
#include "wire/UUID.h"

#include <optional>

namespace pylune {

// A request for the naming sheet: a new folder (no file) or a new name for `file`. Every request
// has a fresh id, so each one presents a new sheet.
struct NameDialog {
    UUID id = UUID::random();
    std::optional<RemoteFile> file;
};

} // namespace pylune
