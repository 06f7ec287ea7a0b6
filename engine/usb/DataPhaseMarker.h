#pragma once

#include "system/FileDescriptor.h"

#include <optional>
#include <string>

namespace pylune {

// Whether a USB device may have been inside a data phase from the program that last held it:
// a file of one byte per device in the user's runtime folder ($XDG_RUNTIME_DIR/pylune, or a
// private folder in the temporary one), '1' while a phase may be open. The program that holds
// the device keeps it up to date and removes it when it lets the device go out of any such
// phase; one that dies inside a phase leaves it, and the next to open the device learns from
// it that the device may take whatever comes next as that phase's data.
//
// It only ever adds a reset: without a private folder to keep it in, there is no marker, and
// the device is handled as before.
class DataPhaseMarker {
public:
    // The marker of the device that `device` names (its bus, ports and ids), taken over from
    // whichever program held the device last, as that program left it.
    static std::optional<DataPhaseMarker> take(const std::string& device);

    DataPhaseMarker(DataPhaseMarker&&) noexcept = default;
    DataPhaseMarker& operator=(DataPhaseMarker&&) noexcept = default;
    DataPhaseMarker(const DataPhaseMarker&) = delete;
    DataPhaseMarker& operator=(const DataPhaseMarker&) = delete;
    // Removes the file, unless the device is still in a phase.
    ~DataPhaseMarker();

    // Whether a phase may be open: at first, whether the program that held the device before
    // left one so.
    bool open() const { return open_; }
    void set(bool open) noexcept;

private:
    DataPhaseMarker(FileDescriptor folder, std::string name, FileDescriptor file, bool open);

    FileDescriptor folder_;
    std::string name_;
    FileDescriptor file_;
    bool open_ = false;
};

} // namespace pylune
