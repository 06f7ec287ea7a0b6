/*
 * Keeps one running program per user through a local socket whose name includes the user id.
 * anotherIsRunning() probes the socket under a lock file. A program that answers is sent "raise";
 * otherwise any stale socket is removed and this program listens. Every later peer whose message
 * contains "raise" then triggers onRaise.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

namespace pylune {
namespace {

constexpr int answerMilliseconds = 1'000;

} // namespace

QString SingleInstance::socketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    return folder + "/pylune-" + QString::number(::getuid()) + ".socket";
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several peers, so all pending ones are drained.
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // onRaise may be empty; the peer is disconnected either way, which schedules its
                // deletion.
                if (peer->readAll().contains("raise") && onRaise) onRaise();
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::anotherIsRunning() {
    const QString path = socketPath();
    // Two programs started together take turns, so exactly one of them listens.
    QLockFile turn(path + ".lock");
    // The lock is held until `turn` is destroyed on return, so listening starts before the next
    // program probes.
    turn.lock();
    QLocalSocket probe;
    probe.connectToServer(path);
    // Only a living program answers; a socket left by one that crashed does not.
    if (probe.waitForConnected(answerMilliseconds)) {
        probe.write("raise\n");
        probe.waitForBytesWritten(answerMilliseconds);
        probe.disconnectFromServer();
        return true;
    }
    // Removes a socket file left behind by a crashed program, without which listen() would fail.
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(path);
    return false;
}

} // namespace pylune
