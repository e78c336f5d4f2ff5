/*
 * Holds the settings of one connection and passes opening, closing and state queries to a
 * replaceable connection object. Settings are checked against the live state before they change,
 * and Open gets them as they stand at that moment. The component and its connection objects share
 * one link; the destructor clears the pointer in it, so an object that outlives the component can
 * tell. When an attempt has ended, retire swaps in a fresh object and leaves the old one to the
 * event loop.
 */
#include "ClientSocket.h"

#include "CodePage.h"

#include <algorithm>
#include <utility>

namespace {

// Address and host compare without regard to the case of A to Z, as host names do.
bool sameText(const AnsiString &a, const AnsiString &b)
{
    // Bytes outside A to Z, Russian letters included, must match exactly.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

TClientSocket::TClientSocket(TComponent *owner, std::string name)
    : TComponent(owner, std::move(name)),
      link_(std::make_shared<TCustomWinSocket::Link>(TCustomWinSocket::Link{this})),
      socket_(std::make_shared<TClientWinSocket>(link_))
{
    // The sockets library starts with the component; a window that has a client socket cannot
    // be made without it.
    if (const int code = SocketApi::Current().startup())
        throw WinSocketError(code, "WSAStartup");
}

TClientSocket::~TClientSocket()
{
    // Closes an open connection without any notification; a connection object that a frame
    // below still uses finds the component gone.
    link_->component = nullptr;
    socket_->Close();
}

void TClientSocket::retire(TCustomWinSocket *connection)
{
    // A connection that was already replaced is ignored, so a repeated call cannot discard the
    // fresh object.
    if (connection != socket_.get())
        return;
    std::shared_ptr<TClientWinSocket> old =
        std::exchange(socket_, std::make_shared<TClientWinSocket>(link_));
    // The empty closure only carries a reference: the old object survives at least until the event
    // loop has finished with it.
    EventLoop::Instance().Post([old = std::move(old)] {});
}

bool TClientSocket::Active() const
{
    return socket_->Connected();
}

void TClientSocket::SetActive(bool active)
{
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
    if (changed && Active())
        throw ESocketError("Can't change value while socket is active");
}

void TClientSocket::SetAddress(const AnsiString &address)
{
    // Text that differs only in case returns before the check, so it is accepted while active, and
    // the stored spelling stays.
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
    refuseChangeWhileActive(port != port_);
    port_ = port;
}

void TClientSocket::SetClientType(TClientType type)
{
    if (type != ctNonBlocking)
        throw ESocketError("Only non-blocking client sockets are supported");
    clientType_ = type;
}

// Values take effect as they arrive, so Active opens with the address, host and port set so far.
// ctBlocking is matched only to reach the specific error in SetClientType; other ClientType texts
// go to the base class.
void TClientSocket::DefineProperty(const std::string &name, const TValue &value)
{
    const AnsiString text = CodePage::FromUtf8(value.AsText());
    if (name == "Address")
        SetAddress(text);
    else if (name == "Host")
        SetHost(text);
    else if (name == "Port")
        SetPort(value.AsInt());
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
