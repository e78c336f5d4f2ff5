#pragma once

#include "LoopbackServer.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>

// What a slow peer of a closing client received, filled in by its script's thread.
struct Received
{
    std::mutex lock;
    QByteArray bytes;
    bool endOfStream = false; // the client closed after the last byte
    bool done = false;
    std::atomic<bool> ready{false}; // the peer's small buffer is in place

    // Waits until the peer has made its buffer small, so that text sent now stays queued.
    bool waitReady()
    {
        for (int waited = 0; !ready && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ready;
    }

    bool finished()
    {
        std::lock_guard<std::mutex> guard(lock);
        return done;
    }
};

// A peer with a small receive buffer that reads nothing for `delayMs`, then reads until the
// client's end of stream.
inline LoopbackServer::Script slowReader(int delayMs, std::shared_ptr<Received> received)
{
    return [delayMs, received](Peer &peer) {
        const int small = 16 * 1024;
        setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        received->ready = true;
        peer.idle(delayMs);
        QByteArray all = peer.readAll(60000);
        std::lock_guard<std::mutex> guard(received->lock);
        received->bytes = std::move(all);
        received->endOfStream = peer.closedByClient();
        received->done = true;
    };
}

// Bytes that show a reordering or a gap: every position holds a different value of its window.
inline QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}
