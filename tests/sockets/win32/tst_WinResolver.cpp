// The Win32 resolver's hand-over of an answer to the GUI thread: while the program runs the
// answer is delivered there; once the program's end has closed the hand-over, a late answer is
// dropped with its handler, neither run nor left waiting in the message queue.
//
// Late, without waiting for any time: a new thread cannot start while another thread holds the
// loader lock (it must first tell the loaded modules it exists). The test takes that lock, starts
// a lookup, and returns from main; a static object that ends after the hand-over has closed, and
// before the event loop goes, gives the lock back and watches what becomes of the answer. No name
// is really looked up: one with a zero byte is refused at once, without DNS.
#include "EventLoop.h"
#include "Resolver.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" LONG NTAPI LdrLockLoaderLock(ULONG flags, ULONG *state, ULONG_PTR *cookie);
extern "C" LONG NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);

namespace {

void fail(const char *what)
{
    std::printf("FAIL %s\n", what);
    std::_Exit(1); // also from the static object's end: the exit code says it
}

// A lookup's handler and what became of it: whether it ran, and an event set when it is gone.
struct Watched
{
    HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ran = false;
    int error = -1;
};

class SetsWhenGone
{
public:
    explicit SetsWhenGone(HANDLE event) : event_(event) {}
    ~SetsWhenGone() { SetEvent(event_); }

private:
    HANDLE event_;
};

void startLookup(Watched &watched)
{
    const auto witness = std::make_shared<SetsWhenGone>(watched.gone);
    const std::string refused("no\0name", 7);
    if (Resolver::System().lookup(refused, [witness, &watched](const LookupAnswer &answer) {
            watched.ran = true;
            watched.error = answer.error;
        }) != 0)
        fail("the lookup did not start");
}

// Runs this thread's messages until the handler is gone (a minute guards against a hang).
void runUntilGone(const Watched &watched)
{
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &watched.gone, FALSE, 60000, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            break;
        if (woken != WAIT_OBJECT_0 + 1)
            fail("the lookup's handler was neither run nor dropped");
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    MSG message; // and whatever else was posted
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// Made after the event loop and before the resolver's hand-over, so it ends between the two.
class AtTheEnd
{
public:
    ~AtTheEnd()
    {
        if (!locked)
            return;
        LdrUnlockLoaderLock(0, cookie);
        runUntilGone(late);
        if (late.ran)
            fail("an answer that came after the hand-over closed was delivered");
        std::printf("PASS an answer that comes after the hand-over closed is dropped\n");
    }

    Watched late;
    ULONG_PTR cookie = 0;
    bool locked = false;
};

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    EventLoop::Instance();
    static AtTheEnd atTheEnd;

    Watched early;
    startLookup(early);
    runUntilGone(early);
    if (!early.ran || early.error != WSAHOST_NOT_FOUND)
        fail("an answer that came while the program ran was not delivered");
    std::printf("PASS an answer that comes while the program runs is delivered\n");

    // The lookup's thread now starts only once the program's end has begun.
    LdrLockLoaderLock(0, nullptr, &atTheEnd.cookie);
    atTheEnd.locked = true;
    startLookup(atTheEnd.late);
    return 0;
}
