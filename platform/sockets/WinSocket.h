#pragma once

#include "AnsiString.h"
#include "Classes.h"
#include "EventLoop.h"
#include "Resolver.h"
#include "SendQueue.h"
#include "SocketApi.h"
#include "TextTarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TClientSocket;
class TCustomWinSocket;

enum TClientType { ctNonBlocking, ctBlocking };
enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

class ESocketError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "ESocketError"; }
};

using TSocketNotifyEvent = std::function<void(TObject *Sender, TCustomWinSocket *Socket)>;
using TSocketErrorEvent = std::function<void(TObject *Sender, TCustomWinSocket *Socket,
                                             TErrorEvent ErrorEvent, int &ErrorCode)>;

// The system's message for an error code, without trailing blanks, line breaks and full stops.
std::string SysErrorMessage(int code);
// "Windows socket error: <text> (<code>), on API '<api>'"; the text is the system's message for
// the code unless the one who reported the code gave its own.
ESocketError WinSocketError(int code, const char *api, std::string text = std::string());

// The connection object: one attempt, from its start to its close, and the connection it may
// become. It holds the socket, its readiness subscription, the send queue and the peer-closed
// flag. When the attempt ends, the component takes a fresh object for the next one and lets go
// of this one through the event loop, so a frame below that still runs in it finds it intact,
// and a late report for it finds it closed and does nothing.
class TCustomWinSocket : public TObject, public std::enable_shared_from_this<TCustomWinSocket>
{
public:
    // Bytes that wait in the send queue before new text is refused.
    static constexpr std::size_t MaxPendingBytes = 16 * 1024 * 1024;

    ~TCustomWinSocket() override;

    bool Connected() const { return state_ == State::Connected; }
    NativeSocket SocketHandle() const { return handle_; }
    // Bytes handed to SendText that the socket has not taken yet.
    std::size_t PendingBytes() const { return queue_.Pending(); }

    // While connected, sends what the socket takes now and keeps the rest, in order, for when it
    // becomes writable; returns the number of bytes accepted. Not connected: sends nothing and
    // returns 0. A failed send reports the error, closes the connection and raises ESocketError.
    int SendText(const AnsiString &text);
    // The same; what the socket does not take at once is kept without a copy.
    int SendText(AnsiString &&text);

    // While connected, everything that can be read now, as one text; otherwise empty. A failed
    // receive reports the error, closes the connection and raises ESocketError.
    AnsiString ReceiveText();
    // The same text, appended to `items` as one new item (read straight into the room the
    // target offers, where it offers one); returns the item's index.
    int ReceiveTextInto(TTextTarget &items);

protected:
    // The component's link, which it cuts when it is destroyed.
    struct Link
    {
        TClientSocket *component;
    };
    explicit TCustomWinSocket(std::shared_ptr<Link> link);

private:
    friend class TClientSocket;
    enum class State { Idle, LookingUp, Connecting, Connected, Closed };

    // Starts the attempt; the failures that come at once raise ESocketError.
    void Open(const AnsiString &host, const AnsiString &address, int port);
    // The user closes: at once for the component; what waits in the queue is delivered in the
    // background (SocketDrain.h).
    void Close();

    TClientSocket *owner() const { return link_->component; }
    void lookupDone(const LookupAnswer &answer);
    void connectTo(std::uint32_t address);
    void onEvent(SocketEvent event, int code);
    void becomeConnected();
    // A read report: `waiting` bytes wait, or 0 when the report did not count them.
    void readReady(std::size_t waiting);
    void writeReady();
    int sendText(const AnsiString &text, AnsiString *owned);
    // Reads an answer that is already there before the events waiting, once a send is done.
    void lookForAnswer();
    void flush(); // sends what waits; a failure is reported
    void peerClosed();
    // Asks the readiness subscription for what the state needs now.
    void arm();
    // A notification that carries an error: the handler hears of it, the component raises
    // "Asynchronous socket error" unless the handler cleared the code.
    void asyncError(TErrorEvent event, int code);
    // A failed send or receive call: the handler hears of it, the connection closes, and
    // "Windows socket error" follows unless the handler cleared the code.
    void callFailed(TErrorEvent event, int code, const char *api);
    // What can be read now: the read report's count for the first read it starts, otherwise the
    // socket's answer (a failed question counts as nothing).
    std::size_t bytesToReceive();
    // One receive of up to `size` bytes into `to`: the count read; 0 when it would block or
    // failed and the failure's report did not raise.
    std::size_t receiveInto(char *to, std::size_t size);
    // One receive of `available` bytes as a text of its own.
    AnsiString receiveText(std::size_t available);
    // Ends the attempt: the socket is closed, the component takes a fresh connection object.
    void finish();
    void release();

    std::shared_ptr<Link> link_;
    State state_ = State::Idle;
    NativeSocket handle_ = InvalidSocket;
    std::unique_ptr<SocketWatch> watch_;
    std::uint16_t port_ = 0;
    bool peerClosed_ = false;
    bool broken_ = false;     // an error ended the connection: nothing is left to deliver
    bool reading_ = false;    // a read report is being handled
    bool readPaused_ = false; // a report came while one was handled: re-armed once it is done
    std::size_t waiting_ = 0; // bytes the report being handled counted, until a read takes them
    SendQueue queue_;
};

class TClientWinSocket : public TCustomWinSocket
{
public:
    explicit TClientWinSocket(std::shared_ptr<Link> link) : TCustomWinSocket(std::move(link)) {}
};
