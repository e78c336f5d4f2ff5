/*
 * Keeps unsent bytes as a line of chunks and sends them front first. pending_ totals the unsent
 * bytes of all chunks, and headSent_ marks how far the front one has gone, so a partial send
 * resumes there next time.
 */
#include "SendQueue.h"

void SendQueue::Append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    chunks_.emplace_back(bytes);
    pending_ += bytes.size();
}

void SendQueue::Append(AnsiString &&bytes, std::size_t sent)
{
    if (sent >= bytes.size())
        return;
    // headSent_ describes only the front chunk, so the string can be kept whole only in an empty
    // queue: 10 bytes with 4 sent give headSent_ 4 and pending_ 6.
    if (!chunks_.empty())
        return Append(std::string_view(bytes).substr(sent));
    pending_ += bytes.size() - sent;
    headSent_ = sent;
    chunks_.push_back(std::move(bytes));
}

void SendQueue::Clear()
{
    chunks_.clear();
    headSent_ = 0;
    pending_ = 0;
}

int SendQueue::SendSome(NativeSocket socket)
{
    SocketApi &sys = SocketApi::Current();
    while (!chunks_.empty()) {
        const AnsiString &head = chunks_.front();
        const std::ptrdiff_t sent =
            sys.send(socket, head.data() + headSent_, head.size() - headSent_);
        if (sent < 0) {
            const int code = sys.lastError();
            switch (sys.kindOf(code)) {
            case ErrorKind::Interrupted:
                continue;
            case ErrorKind::WouldBlock:
                return 0;
            default:
                return code;
            }
        }
        pending_ -= std::size_t(sent);
        headSent_ += std::size_t(sent);
        if (headSent_ == head.size()) {
            chunks_.pop_front();
            headSent_ = 0;
        }
    }
    return 0;
}
