#include "WinSocket.h"

#include "ClientSocket.h"
#include "CodePage.h"
#include "EventGuard.h"
#include "Resolver.h"
#include "SocketDrain.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

SocketApi &sys()
{
    return SocketApi::Current();
}

} // namespace

std::string SysErrorMessage(int code)
{
    std::string text = sys().errorText(code);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

ESocketError WinSocketError(int code, const char *api, std::string text)
{
    if (text.empty())
        text = SysErrorMessage(code);
    else
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                                 text.back() == '.'))
            text.pop_back();
    return ESocketError("Windows socket error: " + text + " (" + std::to_string(code) +
                        "), on API '" + api + "'");
}

TCustomWinSocket::TCustomWinSocket(std::shared_ptr<Link> link) : link_(std::move(link)) {}

TCustomWinSocket::~TCustomWinSocket()
{
    release();
}

void TCustomWinSocket::Open(const AnsiString &host, const AnsiString &address, int port)
{
    if (state_ != State::Idle)
        return; // an attempt is already under way
    if (host.empty() && address.empty())
        throw ESocketError("No address specified");
    port_ = std::uint16_t(port); // the connection uses the low 16 bits
    if (!host.empty()) {
        state_ = State::LookingUp;
        const std::weak_ptr<TCustomWinSocket> weak = weak_from_this();
        const int code = Resolver::Current().lookup(host, [weak](const LookupAnswer &answer) {
            // An abandoned attempt is closed, or gone: its late answer does nothing.
            const auto self = weak.lock();
            if (self && self->state_ == State::LookingUp)
                Classes::GuardEvent([&] { self->lookupDone(answer); });
        });
        if (code != 0) {
            finish();
            throw WinSocketError(code, "WSAASyncGetHostByName");
        }
        return;
    }
    std::uint32_t target = 0;
    if (address.find('\0') != AnsiString::npos || !sys().parseAddress(address.c_str(), &target))
        throw ESocketError("'" + CodePage::ToUtf8(address) + "' is not a valid IPv4 address");
    connectTo(target);
}

void TCustomWinSocket::lookupDone(const LookupAnswer &answer)
{
    if (answer.error != 0) {
        finish();
        throw WinSocketError(answer.error, "ASync Lookup", answer.errorText);
    }
    connectTo(answer.address);
}

void TCustomWinSocket::connectTo(std::uint32_t address)
{
    const NativeSocket handle = sys().socket();
    if (handle == InvalidSocket) {
        finish();
        throw ESocketError("Can't create new socket");
    }
    handle_ = handle;
    // Each read takes everything that waits; a bounded receive buffer keeps one read under a few
    // milliseconds, so a flood never holds the window up for long. A refusal only costs speed.
    sys().setReceiveBuffer(handle, 1 << 20);
    const std::weak_ptr<TCustomWinSocket> weak = weak_from_this();
    watch_ = EventLoop::Instance().Watch(handle, [weak](SocketEvent event, int code) {
        if (const auto self = weak.lock())
            self->onEvent(event, code);
    });
    if (sys().connect(handle, address, port_) == 0) {
        becomeConnected();
        return;
    }
    const int code = sys().lastError();
    const ErrorKind kind = sys().kindOf(code);
    if (kind == ErrorKind::InProgress || kind == ErrorKind::WouldBlock) {
        state_ = State::Connecting;
        arm();
        return;
    }
    finish();
    throw WinSocketError(code, "connect");
}

void TCustomWinSocket::onEvent(SocketEvent event, int code)
{
    switch (event) {
    case SocketEvent::Connected:
        if (state_ != State::Connecting)
            return;
        if (code == 0)
            return becomeConnected();
        return Classes::GuardEvent([&] { asyncError(eeConnect, code); });
    case SocketEvent::Readable:
        return readReady(std::size_t(code));
    case SocketEvent::Writable:
        return Classes::GuardEvent([this] { writeReady(); });
    case SocketEvent::Closed:
        if (state_ != State::Connected)
            return;
        if (code == 0)
            return Classes::GuardEvent([this] { peerClosed(); });
        return Classes::GuardEvent([&] { asyncError(eeDisconnect, code); });
    }
}

void TCustomWinSocket::becomeConnected()
{
    state_ = State::Connected;
    arm();
}

void TCustomWinSocket::arm()
{
    if (!watch_)
        return;
    SocketInterest interest;
    if (state_ == State::Connecting)
        interest.connect = true;
    else if (state_ == State::Connected) {
        interest.read = !peerClosed_ && !readPaused_;
        interest.write = !queue_.Empty();
    }
    watch_->SetInterest(interest);
}

void TCustomWinSocket::readReady(std::size_t waiting)
{
    if (state_ != State::Connected || peerClosed_)
        return;
    if (reading_) {
        // A report while the last one is still handled: the handler runs an event loop of its
        // own (a box). Reading pauses until it returns; the bytes wait in the socket.
        readPaused_ = true;
        arm();
        return;
    }
    // Reading stays armed from report to report, as long as nobody re-enters: under a flood
    // the event loop's timers and paints get their turn between reports all the same, and no
    // read costs a round of disarming and re-arming.
    reading_ = true;
    // The count the report found is the first read's size: the socket is not asked twice (under
    // Wine each question is a round trip to its server). Bytes that came since wait for the next
    // report, as they would have had they come just after the question.
    waiting_ = waiting;
    Classes::GuardEvent([this] {
        TClientSocket *component = owner();
        if (component && component->OnRead)
            component->OnRead(component, this);
        else
            ReceiveText();
    });
    reading_ = false;
    waiting_ = 0;
    if (state_ != State::Connected || !readPaused_)
        return;
    // Re-armed from the queue, so that a loop of nested reports cannot starve the rest.
    const std::weak_ptr<TCustomWinSocket> weak = weak_from_this();
    EventLoop::Instance().Post([weak] {
        if (const auto self = weak.lock()) {
            self->readPaused_ = false;
            self->arm();
        }
    });
}

void TCustomWinSocket::lookForAnswer()
{
    // A peer that answers at once (an echo) answers within a round trip, before the repaints
    // that the sending click caused would be done; waiting that long (far less than a frame)
    // ahead of them puts the answer on screen sooner. A failed wait only costs that speed.
    constexpr int AnswerWaitUs = 250;
    const std::weak_ptr<TCustomWinSocket> weak = weak_from_this();
    EventLoop::Instance().PostUrgent([weak] {
        const auto self = weak.lock();
        if (!self || self->state_ != State::Connected || self->peerClosed_ || self->readPaused_)
            return;
        int available = 0;
        if (sys().waitReadable(self->handle_, AnswerWaitUs) == 1 &&
            sys().bytesAvailable(self->handle_, &available) == 0 && available > 0)
            self->readReady(std::size_t(available));
    });
}

void TCustomWinSocket::writeReady()
{
    if (state_ != State::Connected)
        return;
    flush();
    if (state_ != State::Connected || !queue_.Empty())
        return;
    if (peerClosed_)
        finish(); // everything the user sent is out; now the close takes effect
    else
        arm();
}

void TCustomWinSocket::flush()
{
    if (const int code = queue_.SendSome(handle_))
        callFailed(eeSend, code, "send");
}

void TCustomWinSocket::peerClosed()
{
    peerClosed_ = true;
    // Text still waiting to go out is not dropped: it is sent first, or its failure reported.
    if (!queue_.Empty())
        flush();
    if (state_ != State::Connected)
        return;
    if (queue_.Empty())
        finish();
    else
        arm();
}

int TCustomWinSocket::SendText(const AnsiString &text)
{
    return sendText(text, nullptr);
}

int TCustomWinSocket::SendText(AnsiString &&text)
{
    return sendText(text, &text);
}

int TCustomWinSocket::sendText(const AnsiString &text, AnsiString *owned)
{
    if (state_ != State::Connected)
        return 0;
    const std::size_t length = text.size();
    const int accepted = int(std::min<std::size_t>(length, INT_MAX));
    if (!queue_.Empty()) {
        if (queue_.Pending() > MaxPendingBytes)
            throw ESocketError("Too much data is waiting to be sent");
        if (owned)
            queue_.Append(std::move(*owned), 0);
        else
            queue_.Append(text);
        return accepted;
    }
    std::ptrdiff_t sent;
    do
        sent = sys().send(handle_, text.data(), length);
    while (sent < 0 && sys().kindOf(sys().lastError()) == ErrorKind::Interrupted);
    if (sent < 0) {
        const int code = sys().lastError();
        if (sys().kindOf(code) != ErrorKind::WouldBlock) {
            callFailed(eeSend, code, "send");
            return 0;
        }
        sent = 0;
    }
    if (std::size_t(sent) < length) {
        if (owned)
            queue_.Append(std::move(*owned), std::size_t(sent));
        else
            queue_.Append(std::string_view(text).substr(std::size_t(sent)));
        arm();
    }
    if (sent > 0)
        lookForAnswer();
    return accepted;
}

std::size_t TCustomWinSocket::bytesToReceive()
{
    if (waiting_ > 0)
        return std::exchange(waiting_, 0);
    int available = 0;
    if (sys().bytesAvailable(handle_, &available) < 0 || available < 0)
        available = 0;
    return std::size_t(available);
}

std::size_t TCustomWinSocket::receiveInto(char *to, std::size_t size)
{
    std::ptrdiff_t received;
    do
        received = sys().recv(handle_, to, size, 0);
    while (received < 0 && sys().kindOf(sys().lastError()) == ErrorKind::Interrupted);
    if (received >= 0)
        return std::size_t(received);
    const int code = sys().lastError();
    if (sys().kindOf(code) != ErrorKind::WouldBlock)
        callFailed(eeReceive, code, "recv");
    return 0;
}

AnsiString TCustomWinSocket::ReceiveText()
{
    if (state_ != State::Connected)
        return {};
    return receiveText(bytesToReceive());
}

AnsiString TCustomWinSocket::receiveText(std::size_t available)
{
    // The read lands in the text it returns, so the bytes are copied once less. The allocator
    // hands the same warm block back from read to read (a receive is at most a few MiB).
    AnsiString text(available, '\0');
    text.resize(receiveInto(text.data(), available));
    return text;
}

int TCustomWinSocket::ReceiveTextInto(TTextTarget &items)
{
    if (state_ != State::Connected)
        return items.Add({});
    const std::size_t available = bytesToReceive();
    char *room = items.Room(available);
    if (!room)
        return items.Add(receiveText(available));
    // A failed receive that reports and raises leaves the room unused; one whose report cleared
    // the code adds an empty item, as an empty text would.
    return items.AddRoom(receiveInto(room, available));
}

void TCustomWinSocket::asyncError(TErrorEvent event, int code)
{
    broken_ = true;
    // This report is the last one the socket gives.
    if (watch_)
        watch_->SetInterest({});
    int errorCode = code;
    const auto self = shared_from_this(); // the handler may close and let go of this object
    TClientSocket *component = owner();
    if (component && component->OnError)
        component->OnError(component, this, event, errorCode);
    if (!owner())
        return; // the component went with the handler
    if (event == eeConnect)
        finish(); // the failed attempt's socket
    if (errorCode != 0)
        throw ESocketError("Asynchronous socket error " + std::to_string(errorCode));
}

void TCustomWinSocket::callFailed(TErrorEvent event, int code, const char *api)
{
    broken_ = true;
    if (watch_)
        watch_->SetInterest({});
    int errorCode = code;
    const auto self = shared_from_this();
    TClientSocket *component = owner();
    if (component && component->OnError)
        component->OnError(component, this, event, errorCode);
    finish(); // does nothing when the handler has closed it already
    if (errorCode != 0)
        throw WinSocketError(errorCode, api);
}

void TCustomWinSocket::Close()
{
    // What the user sent is delivered: the queue and the socket go on in the background. A
    // connection broken by an error has nothing left to deliver.
    if (state_ == State::Connected && !broken_ && !queue_.Empty()) {
        watch_.reset();
        SendQueue rest;
        std::swap(rest, queue_);
        SocketDrains::Start(std::exchange(handle_, InvalidSocket), std::move(rest));
    }
    finish();
}

void TCustomWinSocket::finish()
{
    if (state_ == State::Closed)
        return;
    state_ = State::Closed;
    release();
    if (TClientSocket *component = owner())
        component->retire(this);
}

void TCustomWinSocket::release()
{
    watch_.reset();
    if (handle_ != InvalidSocket) {
        sys().close(handle_);
        handle_ = InvalidSocket;
    }
    queue_.Clear();
}
