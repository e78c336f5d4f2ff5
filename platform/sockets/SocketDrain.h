#pragma once

#include "SendQueue.h"
#include "SocketApi.h"

#include <chrono>
#include <cstddef>
#include <functional>

// Text a closed connection still owes its peer, going out in the background on the old socket,
// detached from the component: the queue is our extension of the kernel's send buffer, so a
// close delivers it as a graceful close delivers the kernel's own. Once the queue is empty the
// socket is shut down for writing and closed. A failure of the peer, or StallLimit() without
// any byte taken, ends a drain early; that end is written to standard error (the user has
// moved on, so no box is shown).
namespace SocketDrains {

// Takes over `socket` and what waits in `queue`.
void Start(NativeSocket socket, SendQueue queue);

// Drains still under way.
std::size_t Count();

// Runs `done` on the GUI thread once no drain is left: at once when none is.
void WhenAllDone(std::function<void()> done);

// How long a drain waits for its peer to take a byte before it gives up: 30 s. A seam for tests,
// which cannot wait that long.
std::chrono::milliseconds StallLimit();
void SetStallLimit(std::chrono::milliseconds limit);

} // namespace SocketDrains
