#pragma once

#include "WinSocket.h"

#include <memory>

// The client socket component: the settings of the one connection and its notifications. Its
// connection object (Socket()) is a fresh one for every attempt.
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

    const AnsiString &Address() const { return address_; }
    void SetAddress(const AnsiString &address);
    const AnsiString &Host() const { return host_; }
    void SetHost(const AnsiString &host);
    int Port() const { return port_; }
    void SetPort(int port);
    TClientType ClientType() const { return clientType_; }
    void SetClientType(TClientType type);

    TClientWinSocket *Socket() const { return socket_.get(); }

    TSocketNotifyEvent OnRead;
    TSocketErrorEvent OnError;

    void DefineProperty(const std::string &name, const TValue &value) override;
    void BindEvent(const std::string &event, const std::string &handler,
                   const THandlerTable &handlers) override;

private:
    friend class TCustomWinSocket;
    // The attempt of `connection` has ended: a fresh object takes its place, and the old one
    // goes once the frames that use it have returned.
    void retire(TCustomWinSocket *connection);
    void refuseChangeWhileActive(bool changed) const;

    AnsiString address_;
    AnsiString host_;
    int port_ = 0;
    TClientType clientType_ = ctNonBlocking;
    std::shared_ptr<TCustomWinSocket::Link> link_;
    std::shared_ptr<TClientWinSocket> socket_;
};
