/*
 * Gives a TransferJob its title and its finished state, and maps each State to its display text
 * and back through the single rawTexts table.
 */
#include "model/TransferJob.h"

#include "model/Counted.h"
#include "system/SystemError.h"

#include <array>
#include <utility>

namespace pylune {
namespace {

constexpr std::array<std::pair<TransferJob::State, std::string_view>, 7> rawTexts{{
    {TransferJob::State::queued, "Waiting"},
    {TransferJob::State::preparing, "Preparing"},
    {TransferJob::State::transferring, "Transferring"},
    {TransferJob::State::verifying, "Verifying"},
    {TransferJob::State::completed, "Completed"},
    {TransferJob::State::failed, "Failed"},
    {TransferJob::State::cancelled, "Stopped"},
}};

} // namespace

std::string TransferJob::title() const {
    const std::size_t count = upload ? localURLs.size() : remoteFiles.size();
    // Uploads are named from their local paths and downloads from their remote names. A single
    // item shows its own name; any other count, zero included, goes to counted.
    if (count == 1) return upload ? lastComponent(localURLs.front()) : remoteFiles.front().name;
    return counted(count, "item", "items");
}

bool TransferJob::isFinished() const {
    return state == State::completed || state == State::failed || state == State::cancelled;
}

std::string_view rawText(TransferJob::State state) {
    for (const auto& [candidate, text] : rawTexts)
        if (candidate == state) return text;
    // An unlisted State value gives an empty view.
    return {};
}

std::optional<TransferJob::State> transferStateFromRaw(std::string_view text) {
    for (const auto& [state, raw] : rawTexts)
        if (raw == text) return state;
    return std::nullopt;
}

} // namespace pylune
