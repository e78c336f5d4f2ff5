// klient-server: a relay so that klient users can talk to each other at once.

#include "RelayServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

void say(FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

void fail(const QString &message)
{
    say(stderr, QStringLiteral("klient-server: ") + message);
}

QString clients(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(n);
}

std::optional<QHostAddress> resolve(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    const QList<QHostAddress> found = QHostInfo::fromName(host).addresses();
    for (const QHostAddress &candidate : found) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate;
    }
    if (!found.isEmpty())
        return found.first();
    return std::nullopt;
}

QString listenFailure(const RelayServer &relay, const QHostAddress &address, quint16 port)
{
    const QString where = RelayServer::endpoint(address, port);
    switch (relay.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("cannot listen on %1: the address is already in use (is another "
                              "server running?); stop it or choose another --port")
            .arg(where);
    case QAbstractSocket::SocketAccessError:
        if (port != 0 && port < 1024) {
            return QStringLiteral("cannot listen on %1: permission denied; ports below 1024 "
                                  "need a privilege. Grant it once with\n"
                                  "    sudo setcap cap_net_bind_service=+ep %2\n"
                                  "or choose --port 1024 or above")
                .arg(where, QCoreApplication::applicationFilePath());
        }
        break;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("cannot listen on %1: that address does not belong to this machine")
            .arg(where);
    default:
        break;
    }
    return QStringLiteral("cannot listen on %1: %2").arg(where, relay.errorString());
}

} // namespace

int main(int argc, char *argv[])
{
    // Blocked before any thread exists, so every thread inherits the mask and the signals
    // arrive only through the descriptor, inside the event loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("klient-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KLIENT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Relays every byte any client sends, unchanged, to every connected "
                       "client, the sender included."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                        QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port to listen on (default 777; 0 picks a free one)."), QStringLiteral("N"),
        QStringLiteral("777"));
    parser.addOption(hostOption);
    parser.addOption(portOption);
    parser.process(app);

    bool portOk = false;
    const uint portValue = parser.value(portOption).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        fail(QStringLiteral("--port wants a number from 0 to 65535, not \"%1\"")
                 .arg(parser.value(portOption)));
        return 1;
    }
    const auto port = static_cast<quint16>(portValue);
    const std::optional<QHostAddress> address = resolve(parser.value(hostOption));
    if (!address) {
        fail(QStringLiteral("--host: cannot resolve \"%1\"").arg(parser.value(hostOption)));
        return 1;
    }

    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        fail(QStringLiteral("signalfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }

    RelayServer relay;
    QObject::connect(&relay, &RelayServer::clientConnected, &relay, [&relay](const QString &peer) {
        say(stderr, QStringLiteral("connected %1 (%2)").arg(peer, clients(relay.clientCount())));
    });
    QObject::connect(&relay, &RelayServer::clientDisconnected, &relay,
                     [&relay](const QString &peer) {
                         say(stderr, QStringLiteral("disconnected %1 (%2 left)")
                                         .arg(peer, clients(relay.clientCount())));
                     });
    QObject::connect(&relay, &RelayServer::clientDropped, &relay,
                     [&relay](const QString &peer, qint64 unsent) {
                         say(stderr, QStringLiteral("dropped %1: it stopped reading and %2 bytes "
                                                    "were waiting (%3 left)")
                                         .arg(peer)
                                         .arg(unsent)
                                         .arg(clients(relay.clientCount())));
                     });

    if (!relay.listen(*address, port)) {
        fail(listenFailure(relay, *address, port));
        ::close(signalFd);
        return 1;
    }
    say(stdout, QStringLiteral("listening on ") +
                    RelayServer::endpoint(relay.serverAddress(), relay.serverPort()));

    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return;
        stopNotifier.setEnabled(false);
        say(stderr, QStringLiteral("stopping on %1")
                        .arg(info.ssi_signo == SIGINT ? QStringLiteral("SIGINT")
                                                      : QStringLiteral("SIGTERM")));
        relay.close();
        QCoreApplication::quit();
    });

    const int code = QCoreApplication::exec();
    ::close(signalFd);
    return code;
}
