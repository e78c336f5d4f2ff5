#pragma once

#include "AnsiString.h"
#include "SocketApi.h"

#include <cstddef>
#include <deque>
#include <string_view>

// Bytes handed to a connection that its socket has not taken yet, in order: our extension of the
// kernel's send buffer.
class SendQueue
{
public:
    void Append(std::string_view bytes);
    // Keeps `bytes` itself, without a copy, less its first `sent` bytes, which are gone already.
    void Append(AnsiString &&bytes, std::size_t sent);
    std::size_t Pending() const { return pending_; }
    bool Empty() const { return pending_ == 0; }
    void Clear();

    // Sends from the front until the queue is empty or the socket takes no more. Returns 0, or
    // the error code of a send that failed otherwise than by would-block (what was sent before
    // it is gone from the queue).
    int SendSome(NativeSocket socket);

private:
    std::deque<AnsiString> chunks_;
    std::size_t headSent_ = 0;
    std::size_t pending_ = 0;
};
