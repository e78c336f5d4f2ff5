#pragma once

#include "PortableCheck.h"

#include <functional>
#include <string>

// What the portable tests need of the platform's event loop and processes, over Qt Core's loop
// and fork on POSIX (sockets/posix/) and over the thread's message queue and CreateProcess on
// Windows (sockets/win32/). The event loop is the one the socket component's EventLoop seam
// delivers through.
namespace TestLoop {

// Runs the event loop until `condition` holds or `timeoutMs` has passed; returns whether it
// holds.
bool RunUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Runs the event loop for `milliseconds`: what is due in that time gets handled.
void RunFor(int milliseconds);

// How a child process ended: aborted (the runtime's abort), and what it wrote to standard error.
struct ChildEnd
{
    bool aborted = false;
    std::string standardError;
};
// Runs the body registered as `name` with KLIENT_CHILD in a child process and waits for it to
// end. (On Windows the child is this program started afresh, which finds the body by its name.)
ChildEnd InChild(const char *name);

struct ChildBody
{
    ChildBody(const char *name, void (*body)());
};

// The test program's main: sets up the event loop, runs a child's body when started as one,
// else the cases whose name contains argv[1] (all without it).
int Main(int argc, char **argv);

} // namespace TestLoop

// A body a test runs in a child process with TestLoop::InChild("name").
#define KLIENT_CHILD(name)                                                                         \
    static void name();                                                                            \
    static const TestLoop::ChildBody KLIENT_CONCAT(child_, name)(#name, &name);                    \
    static void name()
