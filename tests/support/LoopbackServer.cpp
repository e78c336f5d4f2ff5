#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

using Clock = std::chrono::steady_clock;

// Clamps to 0 because poll takes a negative timeout as no limit at all. Part milliseconds are cut
// off, so 0.9 ms left counts as 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

Peer::Peer(int fd, const std::atomic<bool> &stopping, int wakeFd)
    : fd_(fd), stopping_(stopping), wakeFd_(wakeFd)
{
}

Peer::~Peer()
{
    close();
}

// Waits in slices of at most 50 ms: a timeout of 120 polls for about 50, 50 and 20 ms, then once
// more with 0. A timeout of 0 still polls once, so data already there is found.
bool Peer::waitReadable(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping_ && fd_ >= 0) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int left = remainingMs(deadline);
        const int ready = ::poll(fds, 2, std::min(left, 50));
        // Any event counts, not just POLLIN: a hang-up or error must reach recv too, which reports
        // it. If only the pipe is ready, the loop condition ends the wait.
        if (ready > 0 && fds[0].revents)
            return true;
        if (left == 0)
            return false;
    }
    return false;
}

// Has no deadline: it goes on through partial sends until all is handed to the kernel, an error
// comes, or the loop sees stopping_. An empty array returns true without touching the socket.
bool Peer::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && !stopping_ && fd_ >= 0) {
        pollfd out{fd_, POLLOUT, 0};
        if (::poll(&out, 1, 50) <= 0)
            continue;
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
        // which by default ends the test process.
        const ssize_t sent =
            ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (sent > 0)
            done += sent;
    }
    return done == bytes.size();
}

QByteArray Peer::readSome(int timeoutMs)
{
    if (!waitReadable(timeoutMs))
        return {};
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    const ssize_t got = ::recv(fd_, buffer.data(), size_t(buffer.size()), 0);
    // 0 is the client's orderly close and a negative value a failure; both set clientClosed_,
    // while a timeout returns empty without setting it.
    if (got <= 0) {
        clientClosed_ = true;
        return {};
    }
    buffer.truncate(got);
    return buffer;
}

QByteArray Peer::read(qsizetype count, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray all;
    while (all.size() < count && !clientClosed_) {
        const QByteArray some = readSome(remainingMs(deadline));
        if (some.isEmpty())
            break;
        all += some;
    }
    return all;
}

QByteArray Peer::readAll(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray all;
    while (!clientClosed_ && !stopping_ && remainingMs(deadline) > 0)
        all += readSome(remainingMs(deadline));
    return all;
}

void Peer::idle(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping_ && remainingMs(deadline) > 0) {
        pollfd wake{wakeFd_, POLLIN, 0};
        ::poll(&wake, 1, std::min(remainingMs(deadline), 50));
    }
}

void Peer::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void Peer::reset()
{
    if (fd_ < 0)
        return;
    // Lingering on with a time of 0 makes close drop unsent data and send a reset in place of the
    // normal end.
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
}

LoopbackServer::LoopbackServer(Script script, int backlog, bool accepting)
    : script_(std::move(script))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(0);
    ::bind(listenFd_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::listen(listenFd_, backlog);
    port_ = boundPort(listenFd_);
    // poll skips negative descriptors, so without the pipe the loops still look at stopping_ when
    // their time slice ends.
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        wake_[0] = wake_[1] = -1;
    if (accepting)
        acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// The order matters: flag before byte, so a woken thread sees it; accept loop joined before peers_
// is walked, so no connection is added behind it; listener closed once nothing polls it. Later
// calls return at once.
void LoopbackServer::stop()
{
    if (stopping_.exchange(true))
        return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    if (acceptor_.joinable())
        acceptor_.join();
    std::lock_guard<std::mutex> guard(peersLock_);
    for (PeerThread &peer : peers_)
        peer.thread.join();
    peers_.clear();
    ::close(listenFd_);
    listenFd_ = -1;
}

void LoopbackServer::acceptLoop()
{
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0 || !fds[0].revents)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++accepted_;
        std::lock_guard<std::mutex> guard(peersLock_);
        reapFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The inner block destroys the Peer, closing its socket, before finished_ rises, so a test
        // that sees the count knows the socket is closed. done comes last because reapFinished
        // joins on it.
        std::thread thread([this, fd, done] {
            {
                Peer peer(fd, stopping_, wake_[0]);
                script_(peer);
            }
            ++finished_;
            *done = true;
        });
        peers_.push_back({std::move(thread), done});
    }
}

// Joins the threads of connections whose scripts have ended, so a long test does not pile up
// their stacks.
void LoopbackServer::reapFinished()
{
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (*it->done) {
            it->thread.join();
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
}

quint16 LoopbackServer::closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const quint16 port = boundPort(fd);
    ::close(fd); // bound but never listening, then released: nothing answers there
    return port;
}

LoopbackServer::Script LoopbackServer::echo()
{
    return [](Peer &peer) {
        while (true) {
            const QByteArray some = peer.readSome(60000);
            if (some.isEmpty() || !peer.send(some))
                return;
        }
    };
}

LoopbackServer::Script LoopbackServer::sendThenClose(QByteArray bytes)
{
    return [bytes](Peer &peer) {
        peer.send(bytes);
        peer.close();
    };
}

LoopbackServer::Script LoopbackServer::sendThenReset(QByteArray bytes)
{
    return [bytes](Peer &peer) {
        peer.send(bytes);
        // Let the bytes reach the client before the reset overtakes them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.reset();
    };
}

LoopbackServer::Script LoopbackServer::neverRead(int holdMs)
{
    return [holdMs](Peer &peer) { peer.idle(holdMs); };
}

LoopbackServer::Script LoopbackServer::flood(qsizetype total, qsizetype chunk)
{
    // Each byte depends on its offset in the whole stream, not on the block: with total 25 and
    // chunk 10 the blocks hold 10, 10 and 5 bytes and start with a, k and u. chunk must be above
    // 0, or sent never advances.
    return [total, chunk](Peer &peer) {
        QByteArray block(chunk, Qt::Uninitialized);
        qsizetype sent = 0;
        while (sent < total) {
            const qsizetype now = std::min(chunk, total - sent);
            for (qsizetype i = 0; i < now; ++i)
                block[i] = char('a' + (sent + i) % 26);
            if (!peer.send(block.left(now)))
                return;
            sent += now;
        }
        peer.close();
    };
}

LoopbackServer::Script LoopbackServer::record(std::shared_ptr<QByteArray> sink,
                                              std::shared_ptr<std::mutex> lock)
{
    return [sink, lock](Peer &peer) {
        while (true) {
            const QByteArray some = peer.readSome(60000);
            if (some.isEmpty())
                return;
            std::lock_guard<std::mutex> guard(*lock);
            sink->append(some);
        }
    };
}

// server_ never accepts, so these connections occupy its queue. The sockets are non-blocking, as a
// connect left pending would otherwise hold up the constructor.
FullBacklog::FullBacklog()
{
    const sockaddr_in address = loopback(server_.port());
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        fillers_.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullBacklog::~FullBacklog()
{
    for (int fd : fillers_)
        ::close(fd);
}

int openSockets()
{
    // Sockets only: Qt opens and closes other descriptors of its own (event fds of its threads).
    int count = 0;
    char target[64];
    for (int fd = 0; fd < 4096; ++fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminator, hence the explicit length; for a number not in use it
        // returns -1 and is skipped.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 7 && std::string_view(target, size_t(length)).substr(0, 7) == "socket:")
            ++count;
    }
    return count;
}
