#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>

namespace pylune {

// One Pylune per user: two engine hosts must never fight over one phone. The first program
// listens on a per-user local socket; a later one finds it there, asks it to come to the
// front, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket's path: in the user's runtime folder ($XDG_RUNTIME_DIR), else the temporary one.
    static QString socketPath();

    explicit SingleInstance(QObject* parent = nullptr);

    // Whether another program of this user already runs; if so it has been asked to raise its
    // window. Otherwise this one starts listening.
    bool anotherIsRunning();

    // Called when a later program asks this one to come to the front.
    std::function<void()> onRaise;

private:
    QLocalServer server_;
};

} // namespace pylune
