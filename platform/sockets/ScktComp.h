#pragma once

#include "Classes.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <netinet/in.h>

class QHostInfo;
class QSocketNotifier;
class TClientSocket;

enum TClientType { ctNonBlocking, ctBlocking };
enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

class ESocketError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "ESocketError"; }
};

class TCustomWinSocket;
using TSocketNotifyEvent = std::function<void(TObject *Sender, TCustomWinSocket *Socket)>;
using TSocketErrorEvent = std::function<void(TObject *Sender, TCustomWinSocket *Socket,
                                             TErrorEvent ErrorEvent, int &ErrorCode)>;

// "Windows socket error: <text> (<code>), on API '<api>'", the text being the system's message
// for the code without trailing blanks, line breaks and full stops.
ESocketError WinSocketError(int code, const char *api);
std::string SysErrorMessage(int code);

// The connection object: one non-blocking TCP socket watched on the GUI thread's event loop.
// Readiness becomes a notification between user actions; a report for a socket that has since
// been closed is dropped by its generation.
class TCustomWinSocket : public QObject, public TObject
{
    Q_OBJECT

public:
    // Bytes that wait in the send queue before new text is refused.
    static constexpr qsizetype MaxPendingBytes = 16 * 1024 * 1024;

    explicit TCustomWinSocket(TClientSocket *owner);
    ~TCustomWinSocket() override;

    bool Connected() const { return state_ == State::Connected; }
    int SocketHandle() const { return fd_; }
    // Bytes handed to SendText that the kernel has not taken yet.
    qsizetype PendingBytes() const { return pendingBytes_; }

    // While connected, sends what the socket takes now and keeps the rest, in order, for when it
    // becomes writable; returns the number of bytes accepted. Not connected: sends nothing and
    // returns 0. A failed send reports the error, closes the connection and raises ESocketError.
    int SendText(const AnsiString &text);

    // While connected, everything that can be read now, as one text; otherwise empty. A failed
    // receive reports the error, closes the connection and raises ESocketError.
    AnsiString ReceiveText();

protected:
    friend class TClientSocket;
    enum class State { Idle, LookingUp, Connecting, Connected };

    void Open(const AnsiString &host, const AnsiString &address, int port);
    void Close();
    bool Busy() const { return state_ != State::Idle; }

private:
    void lookupDone(const QHostInfo &info);
    void connectTo(in_addr address);
    void connectReady();
    void becomeConnected();
    void readReady();
    void writeReady();
    // Sends what waits until the kernel takes no more; the error of a failed send, else 0.
    int sendQueued();
    void flush(); // the same, a failure reported
    void peerClosed();
    void enqueue(const char *data, qsizetype length);
    void watch(bool read, bool write);
    void releaseSocket();
    // A notification that carries an error: the handler hears of it, the component raises
    // "Asynchronous socket error" unless the handler cleared the code.
    void asyncError(TErrorEvent event, int code);
    // A failed send or receive call: the handler hears of it, the connection closes, and
    // "Windows socket error" follows unless the handler cleared the code.
    void callFailed(TErrorEvent event, int code, const char *api);
    template <class Handler>
    void dispatch(Handler &&handler); // runs a notification under the error guard

    TClientSocket *owner_;
    State state_ = State::Idle;
    int fd_ = -1;
    quint64 generation_ = 0;
    int lookupId_ = -1;
    quint16 port_ = 0;
    bool peerClosed_ = false;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    AnsiString receiveBuffer_;
    std::deque<AnsiString> queue_;
    qsizetype queueHeadSent_ = 0;
    qsizetype pendingBytes_ = 0;
};

class TClientWinSocket : public TCustomWinSocket
{
    Q_OBJECT

public:
    using TCustomWinSocket::TCustomWinSocket;
};

// The client socket component: the settings of the one connection and its notifications.
class TClientSocket : public TComponent
{
public:
    explicit TClientSocket(TComponent *owner = nullptr, std::string name = std::string());
    ~TClientSocket() override;

    // True exactly while a connection is established. Setting it true starts an attempt (ignored
    // while one is under way); setting it false closes an established connection.
    bool Active() const;
    void SetActive(bool active);
    // Closes the connection and abandons an attempt under way.
    void Close();
    void Open() { SetActive(true); }

    const AnsiString &Address() const { return address_; }
    void SetAddress(const AnsiString &address);
    const AnsiString &Host() const { return host_; }
    void SetHost(const AnsiString &host);
    int Port() const { return port_; }
    void SetPort(int port);
    const AnsiString &Service() const { return service_; }
    void SetService(const AnsiString &service);
    TClientType ClientType() const { return clientType_; }
    void SetClientType(TClientType type);

    TClientWinSocket *Socket() const { return socket_; }

    TSocketNotifyEvent OnRead;
    TSocketErrorEvent OnError;

    void DefineProperty(const std::string &name, const TValue &value) override;
    void BindEvent(const std::string &event, const std::string &handler,
                   const THandlerTable &handlers) override;

private:
    friend class TCustomWinSocket;
    void refuseChangeWhileActive(bool changed) const;

    AnsiString address_;
    AnsiString host_;
    AnsiString service_;
    int port_ = 0;
    TClientType clientType_ = ctNonBlocking;
    TClientWinSocket *socket_;
};
