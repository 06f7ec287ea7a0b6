#include "ui/platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>

namespace pylune {
namespace {

QUrl urlOf(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Asks the file manager; `fallbackURL` is opened when the bus or the service is not there.
void ask(const char* method, const std::filesystem::path& path, const QUrl& fallbackURL,
         FileReveal::Opener fallback) {
    if (!fallback) fallback = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback(fallbackURL);
        return;
    }
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", method);
    call << QStringList{urlOf(path).toString()} << QString();
    // Asked without waiting: a file manager that starts on demand may take seconds to answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallbackURL, fallback = std::move(fallback)](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) fallback(fallbackURL);
                         finished->deleteLater();
                     });
}

} // namespace

void FileReveal::showFolder(const std::filesystem::path& folder, Opener fallback) {
    ask("ShowFolders", folder, urlOf(folder), std::move(fallback));
}

void FileReveal::showItem(const std::filesystem::path& item, Opener fallback) {
    ask("ShowItems", item, urlOf(item.parent_path()), std::move(fallback));
}

} // namespace pylune
