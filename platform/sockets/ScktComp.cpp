/*
 * Runs one non-blocking TCP connection from the event loop, together with the component that
 * configures it. Open goes through an optional host lookup to connectTo; after that the notifiers
 * set by watch lead to writeReady for a pending connect or queued output, and to readReady for
 * input. Text the kernel does not take at once waits in queue_, counted by pendingBytes_.
 * releaseSocket resets all this and advances generation_, by which late callbacks recognise that
 * their attempt is over. Failures after the connect has started go to OnError, and become
 * exceptions unless the handler zeroes the code.
 */
#include "ScktComp.h"

#include "CodePage.h"
#include "SocketApi.h"

#include <QSocketNotifier>
#include <QVariant>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>

namespace {

SocketApi &sys()
{
    return SocketApi::Current();
}

bool wouldBlock(int code)
{
    // POSIX lets the two codes differ, so both are tested.
    return code == EAGAIN || code == EWOULDBLOCK;
}

// Address and host compare without regard to the case of A to Z, as host names do.
bool sameText(const AnsiString &a, const AnsiString &b)
{
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // std::equal takes its length from a alone, so the sizes must be compared first.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

std::string SysErrorMessage(int code)
{
    // Negative codes are the resolver's (EAI_*), the rest errno values.
    std::string text = code < 0 ? gai_strerror(code) : std::strerror(code);
    // The text ends up in the middle of a longer message, so a closing full stop or line end is
    // cut off.
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

ESocketError WinSocketError(int code, const char *api)
{
    // With ECONNREFUSED, 111 on Linux, and "connect" this gives: Windows socket error: Connection
    // refused (111), on API 'connect'.
    return ESocketError("Windows socket error: " + SysErrorMessage(code) + " (" +
                        std::to_string(code) + "), on API '" + api + "'");
}

TCustomWinSocket::TCustomWinSocket(TClientSocket *owner) : owner_(owner) {}

TCustomWinSocket::~TCustomWinSocket()
{
    // Unlike Close, this makes no last attempt to send queued text.
    releaseSocket();
}

template <class Handler> void TCustomWinSocket::dispatch(Handler &&handler)
{
    // Callbacks from the event loop do their work through this guard, because the errors they
    // raise have no calling user code above them, only Qt.
    Classes::GuardEvent(handler);
}

void TCustomWinSocket::Open(const AnsiString &host, const AnsiString &address, int port)
{
    if (state_ != State::Idle)
        return; // an attempt is already under way
    if (host.empty() && address.empty())
        throw ESocketError("No address specified");
    // For example, 65616 becomes port 80.
    port_ = quint16(port); // the connection uses the low 16 bits
    ++generation_;
    // A host takes precedence: when both are given, the address is not looked at.
    if (!host.empty()) {
        const quint64 generation = generation_;
        state_ = State::LookingUp;
        const int id =
            sys().lookupHost(QString::fromStdU16String(CodePage::ToUnicode(host)), this,
                             [this, generation](const QHostInfo &info) {
                                 // A result that comes after Close, or belongs to an earlier Open,
                                 // carries an old generation and is dropped.
                                 if (generation == generation_ && state_ == State::LookingUp)
                                     dispatch([&] { lookupDone(info); });
                             });
        if (id < 0) {
            const int code = errno;
            state_ = State::Idle;
            throw WinSocketError(code, "WSAASyncGetHostByName");
        }
        // If the result was delivered before lookupHost returned, lookupDone has already left
        // LookingUp, and storing the id would leave a finished lookup to be aborted later.
        if (state_ == State::LookingUp)
            lookupId_ = id;
        return;
    }
    in_addr target{};
    // inet_aton stops at the first zero byte, so without the search any text behind one would go
    // unnoticed. It also accepts short forms: "127.1" is 127.0.0.1.
    if (address.find('\0') != AnsiString::npos || inet_aton(address.c_str(), &target) == 0)
        throw ESocketError("'" + CodePage::ToUtf8(address) + "' is not a valid IPv4 address");
    connectTo(target);
}

void TCustomWinSocket::lookupDone(const QHostInfo &info)
{
    lookupId_ = -1;
    // Idle comes first so that every error raised below leaves the object ready for another Open;
    // connectTo sets the next state itself.
    state_ = State::Idle;
    // Qt's error is translated to a resolver code, which is negative, so that SysErrorMessage
    // takes its text from gai_strerror.
    if (info.error() != QHostInfo::NoError)
        throw WinSocketError(info.error() == QHostInfo::HostNotFound ? EAI_NONAME : EAI_FAIL,
                             "ASync Lookup");
    // Only the first IPv4 address is tried; if connecting to it fails, the later ones are not
    // used.
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            in_addr target{};
            target.s_addr = htonl(address.toIPv4Address());
            connectTo(target);
            return;
        }
    }
    // The name exists but has no IPv4 address.
    throw WinSocketError(EAI_NODATA, "ASync Lookup");
}

void TCustomWinSocket::connectTo(in_addr address)
{
    // Non-blocking lets connect return at once instead of stopping the window; close-on-exec keeps
    // the descriptor out of programs started later.
    const int fd = sys().socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        state_ = State::Idle;
        throw ESocketError("Can't create new socket");
    }
    fd_ = fd;
    // Each read takes everything that waits; a bounded receive buffer keeps one read under a few
    // milliseconds, so a flood never holds the window up for long.
    const int receiveBuffer = 1 << 20;
    // The size is set before connect because TCP settles its window scaling during the handshake.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port_);
    target.sin_addr = address;
    if (sys().connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
        becomeConnected();
        return;
    }
    const int code = errno;
    if (code == EINPROGRESS) {
        state_ = State::Connecting;
        watch(false, true); // the outcome shows as writability
        return;
    }
    // The code was saved above because closing the socket may change errno. This immediate failure
    // is raised to the caller without passing through OnError.
    releaseSocket();
    throw WinSocketError(code, "connect");
}

void TCustomWinSocket::connectReady()
{
    // Writability says only that the attempt is over; the socket's pending error says how. If even
    // that query fails, its own errno counts as the connect error.
    int code = 0;
    if (sys().pendingError(fd_, &code) < 0)
        code = errno;
    if (code == 0)
        becomeConnected();
    else
        asyncError(eeConnect, code);
}

void TCustomWinSocket::becomeConnected()
{
    // From here on SendText and ReceiveText do their work; in other states they return 0 and empty
    // text.
    state_ = State::Connected;
    watch(true, pendingBytes_ > 0);
}

void TCustomWinSocket::readReady()
{
    readNotifier_->setEnabled(false); // one report at a time; re-armed once it is handled
    int available = 0;
    if (sys().bytesAvailable(fd_, &available) < 0)
        available = 0;
    if (available <= 0) {
        // Readable with nothing to read: the peer closed, or the connection broke.
        char byte;
        // Peeking leaves the byte in place for ReceiveText. Zero means an orderly close and a real
        // error a broken connection; a would-block or interrupted result is a false alarm and
        // re-arms the notifier. A positive result means data arrived after the count was taken,
        // and goes on to the normal read.
        const ssize_t peeked = sys().recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        const int code = errno;
        if (peeked == 0)
            return dispatch([this] { peerClosed(); });
        if (peeked < 0 && !wouldBlock(code) && code != EINTR)
            return dispatch([this, code] { asyncError(eeDisconnect, code); });
        if (peeked < 0) {
            readNotifier_->setEnabled(true);
            return;
        }
    }
    // The handler may delete this object, or close it and connect again. The pointer shows the
    // first; the generation shows the second, where state_ alone could look unchanged.
    const QPointer<TCustomWinSocket> alive(this);
    const quint64 generation = generation_;
    // Without a handler the text is read and discarded; left in the kernel, it would keep the
    // socket readable.
    dispatch([this] {
        if (owner_->OnRead)
            owner_->OnRead(owner_, this);
        else
            ReceiveText();
    });
    if (!alive || generation != generation_ || state_ != State::Connected)
        return;
    // Re-armed from the queue rather than at once, so that under a flood timers and paints get
    // their turn between reads.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // The state is tested again because the connection may have changed while the call was
            // queued. After the peer's close the socket stays readable for good, so it is not
            // re-armed.
            if (generation == generation_ && state_ == State::Connected && readNotifier_ &&
                !peerClosed_)
                readNotifier_->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void TCustomWinSocket::writeReady()
{
    // During an attempt writability means that the connect has finished, not that there is room to
    // send.
    if (state_ == State::Connecting)
        return connectReady();
    flush();
    // A failed flush may have released the socket; with bytes still waiting, the write notifier
    // simply stays on.
    if (state_ != State::Connected || pendingBytes_ > 0)
        return;
    if (peerClosed_)
        releaseSocket(); // everything the user sent is out; now the close takes effect
    else
        watch(true, false);
}

// Returns 0 both when the queue is empty and when the kernel takes no more, so callers check
// pendingBytes_ to tell which; other values are errno codes. queueHeadSent_ is the offset into the
// front text: if 4 of 6 bytes go out, it becomes 4, pendingBytes_ falls to 2, and the next send
// starts at the fifth byte.
int TCustomWinSocket::sendQueued()
{
    while (!queue_.empty() && fd_ >= 0) {
        const AnsiString &head = queue_.front();
        // MSG_NOSIGNAL turns a write to a broken connection into an error code; the default
        // SIGPIPE would end the program.
        const ssize_t sent =
            sys().send(fd_, head.data() + queueHeadSent_, head.size() - size_t(queueHeadSent_),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            return wouldBlock(code) ? 0 : code;
        }
        pendingBytes_ -= sent;
        queueHeadSent_ += sent;
        if (size_t(queueHeadSent_) == head.size()) {
            queue_.pop_front();
            queueHeadSent_ = 0;
        }
    }
    return 0;
}

void TCustomWinSocket::flush()
{
    if (const int code = sendQueued())
        callFailed(eeSend, code, "send");
}

void TCustomWinSocket::peerClosed()
{
    peerClosed_ = true;
    // Text still waiting to go out is not dropped: it is sent first, or its failure reported.
    if (pendingBytes_ > 0)
        flush();
    // A failed flush has already released the socket or let the handler do so, and nothing is left
    // to close here.
    if (state_ != State::Connected)
        return;
    if (pendingBytes_ == 0)
        releaseSocket();
    else
        watch(false, true);
}

// Returns the bytes taken over, not those already sent: queued text counts in full. Zero means no
// connection, empty text, or a failure whose code the handler cleared.
int TCustomWinSocket::SendText(const AnsiString &text)
{
    if (state_ != State::Connected)
        return 0;
    const qsizetype length = qsizetype(text.size());
    // Only the returned count is capped; a longer text is still sent or queued whole.
    const int accepted = int(std::min<qsizetype>(length, INT_MAX));
    // While older text waits, new text must join the queue, or it would overtake the older bytes.
    if (pendingBytes_ > 0) {
        // The limit is tested before this text is added, so the total may pass it by the length of
        // one text.
        if (pendingBytes_ > MaxPendingBytes)
            throw ESocketError("Too much data is waiting to be sent");
        if (length > 0) {
            queue_.push_back(text);
            pendingBytes_ += length;
        }
        return accepted;
    }
    ssize_t sent;
    do
        sent = sys().send(fd_, text.data(), size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int code = errno;
        if (!wouldBlock(code)) {
            callFailed(eeSend, code, "send");
            return 0;
        }
        sent = 0;
    }
    // The whole text is queued and an offset marks the part already gone: with 3 of 10 bytes sent,
    // 7 are pending. Plain assignment is right because nothing was waiting before.
    if (sent < length) {
        queue_.push_back(text);
        queueHeadSent_ = sent;
        pendingBytes_ = length - sent;
        // Writability is watched only while bytes wait, since a socket with room would report it
        // continually.
        watch(!peerClosed_, true);
    }
    return accepted;
}

AnsiString TCustomWinSocket::ReceiveText()
{
    if (state_ != State::Connected)
        return {};
    int available = 0;
    // With a count of zero, recv asks for no bytes and the result is empty text. Empty text
    // therefore does not signal a close; readReady detects that by peeking.
    if (sys().bytesAvailable(fd_, &available) < 0 || available < 0)
        available = 0;
    // The read lands in a buffer kept from read to read: under a flood a fresh multi-megabyte
    // buffer each time would cost a page fault every 4 KiB.
    if (receiveBuffer_.size() < size_t(available))
        receiveBuffer_.resize(std::max<size_t>(size_t(available), 4096));
    ssize_t received;
    do
        received = sys().recv(fd_, receiveBuffer_.data(), size_t(available), 0);
    while (received < 0 && errno == EINTR);
    if (received >= 0)
        return AnsiString(receiveBuffer_.data(), size_t(received));
    const int code = errno;
    if (!wouldBlock(code))
        callFailed(eeReceive, code, "recv");
    return {};
}

void TCustomWinSocket::asyncError(TErrorEvent event, int code)
{
    watch(false, false); // this report is the last one the socket gives
    // The handler receives this copy by reference; setting it to 0 marks the error as handled and
    // suppresses the exception.
    int errorCode = code;
    const QPointer<TCustomWinSocket> alive(this);
    const quint64 generation = generation_;
    if (owner_->OnError)
        owner_->OnError(owner_, this, event, errorCode);
    if (!alive)
        return;
    // Only a failed connect is released here; after eeDisconnect the socket stays held until, for
    // example, Close. A changed generation means the handler has already closed or reopened.
    if (event == eeConnect && generation == generation_)
        releaseSocket(); // the failed attempt's socket
    if (errorCode != 0)
        throw ESocketError("Asynchronous socket error " + std::to_string(errorCode));
}

// Reports a failed send or receive. Unlike asyncError it releases the socket for every kind of
// event, and the exception can reach the code that called SendText or ReceiveText.
void TCustomWinSocket::callFailed(TErrorEvent event, int code, const char *api)
{
    watch(false, false);
    int errorCode = code;
    const QPointer<TCustomWinSocket> alive(this);
    const quint64 generation = generation_;
    if (owner_->OnError)
        owner_->OnError(owner_, this, event, errorCode);
    // A socket the handler opened itself must not be released. The throw below uses only local
    // values, so it works even if this object is gone.
    if (alive && generation == generation_)
        releaseSocket();
    if (errorCode != 0)
        throw WinSocketError(errorCode, api);
}

void TCustomWinSocket::watch(bool read, bool write)
{
    // Callers may arrive after a release, when there is no descriptor to watch.
    if (fd_ < 0)
        return;
    if (!readNotifier_) {
        const quint64 generation = generation_;
        readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
        // readReady is called without dispatch because it guards its own steps, while writeReady
        // is guarded as a whole.
        connect(readNotifier_, &QSocketNotifier::activated, this, [this, generation] {
            if (generation == generation_)
                readReady();
        });
        connect(writeNotifier_, &QSocketNotifier::activated, this, [this, generation] {
            if (generation == generation_)
                dispatch([this] { writeReady(); });
        });
    }
    // Qt creates notifiers enabled, so these calls are needed right after creation too.
    readNotifier_->setEnabled(read);
    writeNotifier_->setEnabled(write);
}

void TCustomWinSocket::Close()
{
    // The user closes: hand the kernel what it takes now, quietly (a failure here has nobody left
    // to tell, and the error handler itself closes this way); the rest goes with the connection.
    if (state_ == State::Connected)
        sendQueued();
    releaseSocket();
}

// Works from any state and may be repeated, since each resource is tested before it is given up.
void TCustomWinSocket::releaseSocket()
{
    if (lookupId_ >= 0) {
        sys().abortLookup(lookupId_);
        lookupId_ = -1;
    }
    // The notifiers are switched off before the descriptor is closed, because the system may give
    // the same number to another file.
    for (QSocketNotifier *notifier : {readNotifier_, writeNotifier_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater(); // it may be the one whose report is being handled
        }
    }
    readNotifier_ = writeNotifier_ = nullptr;
    if (fd_ >= 0) {
        sys().close(fd_);
        fd_ = -1;
    }
    queue_.clear();
    queueHeadSent_ = 0;
    pendingBytes_ = 0;
    peerClosed_ = false;
    state_ = State::Idle;
    // Callbacks still queued for the old attempt now fail their generation test.
    ++generation_;
}

TClientSocket::TClientSocket(TComponent *owner, std::string name)
    : TComponent(owner, std::move(name)), socket_(new TClientWinSocket(this))
{
}

TClientSocket::~TClientSocket()
{
    delete socket_; // closes an open connection without any notification
}

bool TClientSocket::Active() const
{
    return socket_->Connected();
}

void TClientSocket::SetActive(bool active)
{
    // Connected() is false during an attempt: true then reaches Open, which returns at once, and
    // false does nothing.
    if (active && !socket_->Connected())
        socket_->Open(host_, address_, port_);
    else if (!active && socket_->Connected())
        socket_->Close();
}

void TClientSocket::Close()
{
    socket_->Close();
}

void TClientSocket::refuseChangeWhileActive(bool changed) const
{
    // An attempt under way does not count as active. Open has already taken the values it needs,
    // so a change made then applies to the next attempt.
    if (changed && Active())
        throw ESocketError("Can't change value while socket is active");
}

void TClientSocket::SetAddress(const AnsiString &address)
{
    // A change of case alone is ignored, even while active.
    if (sameText(address, address_))
        return;
    refuseChangeWhileActive(true);
    address_ = address;
}

void TClientSocket::SetHost(const AnsiString &host)
{
    if (sameText(host, host_))
        return;
    refuseChangeWhileActive(true);
    host_ = host;
}

void TClientSocket::SetPort(int port)
{
    // Setting the current port again is allowed while active; a different one raises before port_
    // changes.
    refuseChangeWhileActive(port != port_);
    port_ = port;
}

void TClientSocket::SetService(const AnsiString &service)
{
    // Compared byte for byte, so here a change of case does count.
    refuseChangeWhileActive(service != service_);
    service_ = service;
}

void TClientSocket::SetClientType(TClientType type)
{
    if (type != ctNonBlocking)
        throw ESocketError("Only non-blocking client sockets are supported");
    clientType_ = type;
}

// The order of properties matters: Active opens at once with what has been set before it.
void TClientSocket::DefineProperty(const std::string &name, const TValue &value)
{
    const AnsiString text = CodePage::FromUtf8(value.AsText());
    if (name == "Address")
        SetAddress(text);
    else if (name == "Host")
        SetHost(text);
    else if (name == "Port")
        SetPort(value.AsInt());
    else if (name == "Service")
        SetService(text);
    else if (name == "ClientType" && text == "ctNonBlocking")
        SetClientType(ctNonBlocking);
    else if (name == "ClientType" && text == "ctBlocking")
        SetClientType(ctBlocking);
    else if (name == "Active")
        SetActive(value.AsBool());
    else
        TComponent::DefineProperty(name, value);
}

void TClientSocket::BindEvent(const std::string &event, const std::string &handler,
                              const THandlerTable &handlers)
{
    if (event == "OnRead")
        OnRead = handlers.Find<TObject *, TCustomWinSocket *>(handler, event);
    else if (event == "OnError")
        OnError = handlers.Find<TObject *, TCustomWinSocket *, TErrorEvent, int &>(handler, event);
    else
        TComponent::BindEvent(event, handler, handlers);
}
