/*
 * Converts transfer progress events to and from JSON and reports how far a whole transfer has
 * gone. The reader requires every field and fails on any missing one. The writer nests each Size
 * object through its own coder, so write and read take and give the same shape.
 */
#include "device/TransferProgress.h"

#include <algorithm>

namespace pylune {

double TransferProgress::fraction() const {
    // A total of zero or less gives 0 rather than dividing by it. Otherwise sent 50 of 200 gives
    // 0.25, and a sent count above the total is held at 1.
    if (bulkFileSize.total <= 0) return 0;
    return std::clamp(static_cast<double>(bulkFileSize.sent) / static_cast<double>(bulkFileSize.total), 0.0,
                      1.0);
}

namespace json {

TransferProgress::Size Coder<TransferProgress::Size>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    // Braced initialisation fills Size in member order: total, sent, then progress.
    return {object.required<std::int64_t>("total"), object.required<std::int64_t>("sent"),
            object.required<double>("progress")};
}

Json Coder<TransferProgress::Size>::write(const TransferProgress::Size& size) {
    return Json{{"total", size.total}, {"sent", size.sent}, {"progress", size.progress}};
}

TransferProgress Coder<TransferProgress>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    TransferProgress progress;
    progress.name = object.required<std::string>("name");
    progress.fullPath = object.required<std::string>("fullPath");
    progress.speed = object.required<double>("speed");
    progress.totalFiles = object.required<std::int64_t>("totalFiles");
    progress.filesSent = object.required<std::int64_t>("filesSent");
    // Each nested Size object is read through the Size coder above, with the same required-field
    // rules.
    progress.activeFileSize = object.required<TransferProgress::Size>("activeFileSize");
    progress.bulkFileSize = object.required<TransferProgress::Size>("bulkFileSize");
    return progress;
}

Json Coder<TransferProgress>::write(const TransferProgress& p) {
    return Json{{"name", p.name},
                {"fullPath", p.fullPath},
                {"speed", p.speed},
                {"totalFiles", p.totalFiles},
                {"filesSent", p.filesSent},
                {"activeFileSize", json::write(p.activeFileSize)},
                {"bulkFileSize", json::write(p.bulkFileSize)}};
}

} // namespace json
} // namespace pylune
