#pragma once

#include "task/Cancellation.h"
#include "transfer/ManifestEntry.h"

#include <filesystem>
#include <vector>

namespace pylune {

// A download lands in a hidden staging folder inside the chosen destination and is moved
// into the destination only once every item of its manifest is there with the right type
// and size. Nothing here ever replaces an existing item, and a failure leaves the staging
// folder (and whatever reached it) on disk.
class DownloadStaging {
public:
    // Checks every relative path and creates destination/.Pylune-transfer-<UUID> (0700).
    DownloadStaging(std::filesystem::path destination, Manifest manifest);
    virtual ~DownloadStaging() = default;
    DownloadStaging(const DownloadStaging&) = delete;
    DownloadStaging& operator=(const DownloadStaging&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& destination() const { return destination_; }
    const Manifest& manifest() const { return manifest_; }

    // Every manifest entry is in the staging folder with its type and, for a file, its size.
    void verify(const CancellationToken& cancellation = {}) const;
    // verify(), then move the top-level items into the destination in sorted-name order and
    // flush the destination folder, undoing the moves in reverse order when a move or the
    // flush fails; returns the published items.
    std::vector<std::filesystem::path> publish(const CancellationToken& cancellation = {}) const;

protected:
    // Moves one item, failing rather than replace anything at `to`, even an item that
    // appeared after the collision check.
    virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // The file system's own move that never replaces: 0, or the errno of its failure.
    virtual int moveWithoutReplacing(const std::filesystem::path& from,
                                     const std::filesystem::path& to) const;

private:
    std::filesystem::path directory_;
    std::filesystem::path destination_;
    Manifest manifest_;
};

} // namespace pylune
