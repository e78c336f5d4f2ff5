#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <winsock2.h>

// A scripted peer on 127.0.0.1 for the Windows tests: listens on a free port, accepts one
// client, reads and writes raw bytes, closes normally or with a reset. Every wait is bounded.
class Loopback
{
public:
    Loopback();
    ~Loopback();
    Loopback(const Loopback &) = delete;
    Loopback &operator=(const Loopback &) = delete;

    std::uint16_t Port() const { return port_; }
    // Makes the receive buffer of the client to come small (before it connects), so that a
    // peer that does not read holds the sender up early.
    void ShrinkReceiveBuffer(int bytes);
    // Bytes that have come and wait to be read.
    size_t Waiting() const;
    bool Accept(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Sends all of `bytes`, blocking while the client's buffers are full.
    bool Send(std::string_view bytes);
    // Each send goes out alone, not held back to be joined with the next (TCP_NODELAY).
    void SendEachAlone();
    // Closes the sending side only: the client reads the end of the stream, and may still write.
    void EndSending();
    // Reads until `count` bytes have come (or the bound passes); returns what came.
    std::string Receive(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // True when the client closed its end within the bound (a read returns 0).
    bool ClientClosed(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // True when the next read, within the bound, finds the end of the stream: no more bytes,
    // no reset.
    bool EndOfStream(std::chrono::milliseconds bound = std::chrono::seconds(10));
    void Close();
    void Reset(); // SO_LINGER 0: the close sends a reset
    bool Connected() const { return client_ != INVALID_SOCKET; }

    // A port on which nothing listens (bound once, then released).
    static std::uint16_t FreePort();

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET client_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};
