// klient-server: a relay so that klient users can talk to each other at once.

#include "RelayServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Flushes after each line, because stdout is fully buffered when it goes to a pipe or file and a
// log reader would otherwise see the line late.
void say(FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

void fail(const QString &message)
{
    say(stderr, QStringLiteral("klient-server: ") + message);
}

// Only exactly 1 takes the singular, so an empty relay reads "0 clients".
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

// Reads the error the relay holds at that moment, so call it straight after the failed listen().
// Cases without advice of their own leave the switch and get the relay's own error text.
QString listenFailure(const RelayServer &relay, const QHostAddress &address, quint16 port)
{
    const QString where = RelayServer::endpoint(address, port);
    switch (relay.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("cannot listen on %1: the address is already in use (is another "
                              "server running?); stop it or choose another --port")
            .arg(where);
    case QAbstractSocket::SocketAccessError:
        // The privilege advice fits only low ports: a denied port 777 gets it, while a denied port
        // 8080 has some other cause and falls through to the general message.
        if (port != 0 && port < 1024) {
            return QStringLiteral("cannot listen on %1: permission denied; ports below 1024 "
                                  "need a privilege. Grant it to this build with\n"
                                  "    sudo setcap cap_net_bind_service=+ep %2\n"
                                  "(again after each build), start the installed service with\n"
                                  "    sudo systemctl start klient-server.socket\n"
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

// Digits only, within [least, most]: a number written any other way is a typo, not a request.
std::optional<uint> parseNumber(const QString &text, uint least, uint most)
{
    // At most nine digits, so the largest match, 999999999, fits a 32-bit uint and toUInt() cannot
    // overflow. Empty text, "-1" and "+5" fail here; "007" passes and counts as 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const uint value = text.toUInt();
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

// The option's value as such a number; says what is wrong with it if it is none.
std::optional<uint> numberOption(const QCommandLineParser &parser, const QCommandLineOption &option,
                                 uint least, uint most)
{
    // Gives the option's default when the user did not set it, so defaults pass through the same
    // range check.
    const QString text = parser.value(option);
    const std::optional<uint> value = parseNumber(text, least, most);
    if (!value) {
        // The user's text is filled in last, so a "%1" typed by the user is printed as it is and
        // not replaced by a later arg().
        fail(QStringLiteral("--%1 wants a number from %2 to %3 in digits only, not \"%4\"")
                 .arg(option.names().first())
                 .arg(least)
                 .arg(most)
                 .arg(text));
    }
    return value;
}

// Socket activation as systemd hands it over: LISTEN_PID names this process and LISTEN_FDS
// counts the descriptors from 3 on. The protocol is two variables and a descriptor number, so
// it is read here rather than linking libsystemd for it.
struct HandedOver
{
    int descriptor = -1; // -1: nothing handed over
    // Not empty when a handover was meant for this process but cannot be used; descriptor is -1
    // then too, so check this first.
    QString error;
};

// Has three outcomes: nothing handed over (-1, no error), a handover that cannot be used (-1 and
// an error), or descriptor 3. It works once per process, since it removes the variables it reads.
HandedOver handedOverSocket()
{
    constexpr int FirstDescriptor = 3;
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    // Not passed on to anything this process might start.
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    // Text that is not a number converts to 0, which is never this process's id, so it counts as
    // no handover. So does an id meant for another process, such as a parent whose environment was
    // inherited.
    if (pid.isEmpty() || pid.toLongLong() != ::getpid())
        return {};
    // Compared as text, so a missing count, "0" and "2" are all refused.
    if (count != "1") {
        return {-1, QStringLiteral("LISTEN_FDS is \"%1\"; one listening socket is expected")
                        .arg(QString::fromLatin1(count))};
    }
    // Both start at 0 so that a failing getsockopt(), for instance when descriptor 3 is not open,
    // leaves values that the check below refuses.
    int type = 0;
    int listening = 0;
    socklen_t length = sizeof type;
    ::getsockopt(FirstDescriptor, SOL_SOCKET, SO_TYPE, &type, &length);
    // getsockopt() overwrites the length with the size it wrote, so it is set again before the
    // second call.
    length = sizeof listening;
    ::getsockopt(FirstDescriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length);
    if (type != SOCK_STREAM || !listening)
        return {-1, QStringLiteral("the socket handed over is not a listening TCP socket")};
    ::fcntl(FirstDescriptor, F_SETFD, FD_CLOEXEC);
    return {FirstDescriptor, {}};
}

QString signalName(int signal)
{
    // Gives the name without its prefix, "TERM" for SIGTERM, or null for a number it does not
    // know, which is then shown as digits.
    const char *name = sigabbrev_np(signal);
    return name ? QStringLiteral("SIG") + QLatin1String(name) : QString::number(signal);
}

} // namespace

// Sets up in a fixed order: signal mask, options, handed-over socket, address, signal descriptor,
// relay, then the event loop. A setup step that fails prints its reason and returns 1.
int main(int argc, char *argv[])
{
    // Blocked before any thread exists, so every thread inherits the mask and the signals
    // arrive only through the descriptor, inside the event loop.
    // Every signal whose default action would end the relay silently is taken instead, so the
    // log says why it stopped. SIGPIPE is ignored: a log reader that went away must not kill it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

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
        QStringLiteral("port"), QStringLiteral("Port to listen on, 1 to 65535 (default 777)."),
        QStringLiteral("N"), QStringLiteral("777"));
    // The kernel's default ceiling on one process's descriptors (fs.nr_open).
    constexpr uint MostClients = 1048576;
    const QCommandLineOption maxClientsOption(
        QStringLiteral("max-clients"),
        QStringLiteral("Clients served at once, 1 to %1 (default %2); a connection past them is "
                       "closed at once.")
            .arg(MostClients)
            .arg(RelayServer::DefaultMaxClients),
        QStringLiteral("N"), QString::number(RelayServer::DefaultMaxClients));
    parser.addOption(hostOption);
    parser.addOption(portOption);
    parser.addOption(maxClientsOption);
    // Ends the process itself for --help, --version and options it does not know, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    const std::optional<uint> port = numberOption(parser, portOption, 1, 65535);
    if (!port)
        return 1;
    const std::optional<uint> maxClients = numberOption(parser, maxClientsOption, 1, MostClients);
    if (!maxClients)
        return 1;
    const HandedOver handedOver = handedOverSocket();
    // A broken handover stops the start; falling back to the default address would leave the relay
    // listening where nobody asked for it.
    if (!handedOver.error.isEmpty()) {
        fail(handedOver.error);
        return 1;
    }
    const bool activated = handedOver.descriptor >= 0;
    // isSet() is true only for options the user gave. Both have defaults, so testing their values
    // would refuse every activated start.
    if (activated && (parser.isSet(hostOption) || parser.isSet(portOption))) {
        fail(QStringLiteral("--host and --port do not apply to a socket handed over by the "
                            "service manager"));
        return 1;
    }
    // Stays empty for a handed-over socket; it is dereferenced only on the path that calls
    // listen().
    std::optional<QHostAddress> address;
    if (!activated) {
        address = resolve(parser.value(hostOption));
        if (!address) {
            fail(QStringLiteral("--host: cannot resolve \"%1\"").arg(parser.value(hostOption)));
            return 1;
        }
    }

    // A stop signal that arrived since the mask was set, say during a slow name lookup, is still
    // pending and can be read from this descriptor once the loop runs. Non-blocking, so a read
    // with nothing there returns at once instead of halting the relay.
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        fail(QStringLiteral("signalfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }

    // Declared after app, so it is destroyed before app, as Qt objects with timers and sockets
    // need.
    RelayServer relay;
    relay.setMaxClients(int(*maxClients));
    // This and the other handlers are connected before the relay starts listening, so no client
    // can come or go unlogged. The relay is also the context object, so the connections end with
    // it and the captured reference cannot outlive it.
    QObject::connect(&relay, &RelayServer::clientConnected, &relay, [&relay](const QString &peer) {
        say(stderr, QStringLiteral("connected %1 (%2)").arg(peer, clients(relay.clientCount())));
    });
    QObject::connect(&relay, &RelayServer::clientDisconnected, &relay,
                     [&relay](const QString &peer) {
                         say(stderr, QStringLiteral("disconnected %1 (%2 left)")
                                         .arg(peer, clients(relay.clientCount())));
                     });
    QObject::connect(&relay, &RelayServer::clientHalfClosed, &relay,
                     [](const QString &peer, qint64 waiting) {
                         say(stderr, QStringLiteral("%1 has stopped sending; %2 bytes still go "
                                                    "out to it before it is closed")
                                         .arg(peer)
                                         .arg(waiting));
                     });
    QObject::connect(&relay, &RelayServer::clientDropped, &relay,

                     [&relay](const QString &peer, qint64 waiting, std::chrono::milliseconds idle) {
                         say(stderr, QStringLiteral("dropped %1: it took no byte for %2 s while "
                                                    "%3 bytes waited for it (%4 left)")
                                         .arg(peer)
                                         .arg(double(idle.count()) / 1000.0, 0, 'f', 1)
                                         .arg(waiting)
                                         .arg(clients(relay.clientCount())));
                     });

    QObject::connect(&relay, &RelayServer::clientRefused, &relay, [&relay](const QString &peer) {
        say(stderr, QStringLiteral("refused %1: %2 already, the most --max-clients allows")
                        .arg(peer, clients(relay.clientCount())));
    });
    QObject::connect(&relay, &RelayServer::acceptingPaused, &relay,
                     [](const QString &reason) { say(stderr, reason); });

    if (activated) {
        if (!relay.adoptListener(handedOver.descriptor)) {
            fail(QStringLiteral("cannot use the socket handed over: %1").arg(relay.errorString()));
            ::close(signalFd);
            return 1;
        }
    } else if (!relay.listen(*address, quint16(*port))) {
        fail(listenFailure(relay, *address, quint16(*port)));
        ::close(signalFd);
        return 1;
    }
    // The one line sent to stdout; the other messages here go to stderr. The address comes from
    // the relay and not from the options, which say nothing about a handed-over socket.
    say(stdout, QStringLiteral("listening on ") +
                    RelayServer::endpoint(relay.serverAddress(), relay.serverPort()));

    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    // Captures locals of main by reference, which holds because the handler runs only inside
    // exec(), while they all still exist.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        // Anything but one whole record means there is no signal to act on; the notifier stays
        // enabled and waits for the next.
        if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return;
        // Only the first signal counts. Later ones stay blocked and unread, so a second Ctrl+C
        // neither stops the closing halfway nor prints another line.
        stopNotifier.setEnabled(false);
        say(stderr, QStringLiteral("stopping on %1").arg(signalName(int(info.ssi_signo))));
        // Clients are disconnected before the loop is told to end; quit() only makes exec() return
        // after this handler has finished.
        relay.close();
        QCoreApplication::quit();
    });

    // Gives 0 after quit(), so a stop by signal counts as a normal exit.
    const int code = QCoreApplication::exec();
    ::close(signalFd);
    return code;
}
