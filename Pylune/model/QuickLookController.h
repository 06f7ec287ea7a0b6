#pragma once

#include "model/platform/PreviewPresenter.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pylune {

// Hands one local file to the preview window: the data source of that window, which asks it
// how many items there are and for each one. Remembers the last file until the next one.
class QuickLookController {
public:
    // Shows `url` through the presenter, when there is one; the file is remembered either way.
    void show(const std::filesystem::path& url);
    std::int64_t numberOfPreviewItems() const { return url_ ? 1 : 0; }
    // The remembered file, whatever the index.
    std::optional<std::filesystem::path> previewItemAt(std::int64_t index) const;

    // The window that presents files; the interface supplies it (not owned).
    void setPresenter(PreviewPresenter* presenter) { presenter_ = presenter; }

private:
    std::optional<std::filesystem::path> url_;
    PreviewPresenter* presenter_ = nullptr;
};

} // namespace pylune
