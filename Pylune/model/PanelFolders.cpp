/*
 * Reads and writes the remembered panel folders in QSettings, under one key per panel. When the
 * remembered path is not an existing absolute folder, it falls back to home or Downloads.
 */
#include "model/PanelFolders.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <system_error>

namespace pylune {
namespace {

const char* settingsKey(FilePanel panel) {
    return panel == FilePanel::send ? "sendPanelFolder" : "savePanelFolder";
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; such a path simply
    // counts as not a folder.
    return !path.empty() && path.is_absolute() && std::filesystem::is_directory(path, error);
}

} // namespace

std::filesystem::path panelFolder(FilePanel panel) {
    const std::filesystem::path remembered = QSettings().value(settingsKey(panel)).toString().toStdString();
    if (isFolder(remembered)) return remembered;
    const std::filesystem::path home = QDir::homePath().toStdString();
    if (panel == FilePanel::send) return home;
    const std::filesystem::path downloads =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    return isFolder(downloads) ? downloads : home;
}

void rememberPanelFolder(FilePanel panel, const std::filesystem::path& folder) {
    // A path that is not a valid folder is not saved, so the value remembered before it stays.
    if (!isFolder(folder)) return;
    QSettings().setValue(settingsKey(panel), QString::fromStdString(folder.string()));
}

} // namespace pylune
