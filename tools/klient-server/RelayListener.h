#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QSocketNotifier;

// The relay's listening socket: bound here or handed over by a service manager, and accepted
// from on the caller's event loop, a bounded number of connections a turn so that a flood of
// connections cannot keep the clients' reads and writes waiting.
//
// It is a plain non-blocking socket on a notifier rather than QTcpServer: QTcpServer takes
// EMFILE from accept() for a passing error and returns with its notifier still armed, so once
// the descriptors are used up the event loop wakes again at once, for as long as connections
// wait, and a few hundred idle connections keep a core busy. Here a failure for want of
// descriptors or memory disarms the notifier for a short pause; the connections wait in the
// backlog meanwhile.
class RelayListener : public QObject
{
public:
    static constexpr std::chrono::milliseconds AcceptPause{100};
    // A connection accepted: non-blocking and closed on exec already.
    using Accepted = std::function<void(int descriptor)>;
    // Accepting paused for `error`; once per spell of such failures, which ends when no
    // connection waits any more.
    using Paused = std::function<void(int error)>;

    RelayListener(Accepted accepted, Paused paused, QObject *parent = nullptr);
    ~RelayListener() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Takes over a socket that is already listening.
    bool adopt(int descriptor);
    void close();

    bool isListening() const { return listener_ >= 0; }
    QHostAddress address() const;
    quint16 port() const;
    QAbstractSocket::SocketError error() const { return error_; }
    QString errorString() const { return errorString_; }

    // What the log says when accepting pauses for `error` with `clients` served.
    static QString PauseReason(int error, qsizetype clients);

private:
    bool startAccepting(int descriptor);
    void acceptPending();
    void pauseAccepting(int error);
    void fail(QAbstractSocket::SocketError error, int code);

    Accepted accepted_;
    Paused paused_;
    int listener_ = -1;
    QSocketNotifier *acceptable_ = nullptr;
    QTimer acceptPause_;
    bool acceptFailing_ = false; // in a spell of failed accepts, already reported
    QAbstractSocket::SocketError error_ = QAbstractSocket::UnknownSocketError;
    QString errorString_;
};
