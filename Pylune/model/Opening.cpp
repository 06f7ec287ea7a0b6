#include "model/AppModel.h"
#include "system/SystemError.h"

#include <cerrno>
#include <sys/stat.h>

namespace pylune {

void AppModel::openSelection() {
    const auto selected = selectedFiles();
    if (selected.size() != 1) return;
    const RemoteFile& entry = selected.front();
    if (entry.isFolder)
        navigate(entry.path, std::nullopt, true);
    else
        preview(entry);
}

void AppModel::preview(const RemoteFile& file) {
    if (busy_ || isDemo_ || file.isFolder) return;
    const std::filesystem::path folder =
        services_.temporaryDirectory / ("Pylune-Preview-" + UUID::random().text());
    // Private to this user: the file may be anything from the phone.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        handle(std::make_exception_ptr(systemError(errno, "create", folder)));
        return;
    }
    // Set before the job is queued, which may start and even end it at once; a refused request
    // leaves nothing set for a later ordinary save.
    setPreviewAfterDownload(true);
    if (!enqueueDownloadTo({file}, folder, true)) setPreviewAfterDownload(false);
}

} // namespace pylune
