/*
 * Stores the last shown file and answers the preview window's item queries from it.
 */
#include "model/QuickLookController.h"

namespace pylune {

void QuickLookController::show(const std::filesystem::path& url) {
    url_ = url;
    if (presenter_ != nullptr) presenter_->present(url);
}

std::optional<std::filesystem::path> QuickLookController::previewItemAt(std::int64_t) const {
    return url_;
}

} // namespace pylune
