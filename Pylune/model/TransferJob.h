#pragma once

#include "device/RemoteFile.h"
#include "device/TransferProgress.h"
#include "wire/UUID.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylune {

// One queued upload (computer → phone) or download (phone → computer). The queue and the
// runner write its changing fields into the model's job list; the interface only reads it.
struct TransferJob {
    enum class State { queued, preparing, transferring, verifying, completed, failed, cancelled };

    UUID id = UUID::random();
    bool upload = false;
    std::uint32_t storage = 0;
    std::string identity;
    std::vector<std::filesystem::path> localURLs; // upload sources
    std::vector<RemoteFile> remoteFiles;          // download sources
    std::string destination;                      // phone folder, or local folder path
    // A preview download: the runner shows the first published item when it succeeds. Carried
    // by the job so that another transfer ending first cannot take it or drop it.
    bool opensPreview = false;

    State state = State::queued;
    std::optional<TransferProgress> progress;
    std::optional<std::string> message;
    std::optional<std::filesystem::path> recoveryURL;
    std::vector<std::filesystem::path> resultURLs;

    // The one item's name, or "<count> items".
    std::string title() const;
    bool isFinished() const;
};

// "Waiting", "Preparing", "Transferring", "Verifying", "Completed", "Failed", "Stopped".
std::string_view rawText(TransferJob::State state);
std::optional<TransferJob::State> transferStateFromRaw(std::string_view text);

} // namespace pylune
