#include "ListRefresh.h"

#include <algorithm>

namespace {

// One refresh a frame at 60 Hz is all the eye can use.
constexpr long long FrameMs = 16;
// A list that gains more rows than it shows between two refreshes is refreshed four times a
// second.
constexpr long long FloodGapMs = 250;
// The system list uses small timer numbers of its own.
constexpr UINT_PTR TimerId = 0x4B4C;
// Posted to the list itself: its items changed since it last looked.
constexpr UINT WM_LISTCHANGED = WM_APP + 1;

UINT paintsMessage()
{
    static const UINT message = RegisterWindowMessageW(L"klient.ListPaints");
    return message;
}

} // namespace

long long TListRefresh::nowTicks()
{
    // The system tick advances only every 10-16 ms, too coarse to tell one frame from two.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void TListRefresh::Attach(HWND list, WNDPROC systemProc)
{
    list_ = list;
    systemProc_ = systemProc;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ticksPerMs_ = std::max(frequency.QuadPart / 1000, 1LL);
    frameTicks_ = ticksPerMs_ * FrameMs;
    gapTicks_ = frameTicks_;
    floodGapTicks_ = ticksPerMs_ * FloodGapMs;
    paintsMessage();
    if (count_() != countShown_)
        refresh();
}

void TListRefresh::Changed()
{
    // Emptied: every row shown may have changed.
    if (count_() < countShown_)
        emptied_ = true;
    // A burst of appends within one handler is looked at once, as soon as the message loop
    // comes back; posted messages come before the system's timers and paints.
    if (posted_ || !list_)
        return;
    // With a refresh already timed and its frame not over, there is nothing to look at: under
    // a flood this spares the message queue a post and a pass for every read, each a round
    // trip to the system's server under Wine.
    if (pending_ && nowTicks() - lastRefresh_ < gap())
        return;
    posted_ = PostMessageW(list_, WM_LISTCHANGED, 0, 0) != 0;
    if (!posted_)
        settle();
}

int TListRefresh::rowsShown() const
{
    RECT rows{};
    GetClientRect(list_, &rows);
    return std::max(1, int(rows.bottom / std::max(itemHeight_, 1)));
}

long long TListRefresh::gap() const
{
    // More rows came since the last refresh than the list shows at once: nobody reads them as
    // they come, and under Wine each refresh of a list that scrolls costs 7-25 ms of the GUI
    // thread (its themed scroll bar), time the flood's reads wait for.
    const bool flooded = !emptied_ && count_() - countShown_ > rowsShown();
    return flooded ? std::max(gapTicks_, floodGapTicks_) : gapTicks_;
}

void TListRefresh::settle()
{
    posted_ = false;
    // A flood keeps the message queue full, and the system's timers come only when it is empty:
    // the first burst after the gap has passed refreshes, wherever the timer is.
    const long long since = nowTicks() - lastRefresh_;
    const long long wait = gap();
    if (since >= wait)
        return refresh();
    if (pending_)
        return;
    const long long leftMs = (wait - since) / ticksPerMs_ + 1;
    pending_ = SetTimer(list_, TimerId, UINT(std::max(leftMs, 1LL)), nullptr) != 0;
    if (!pending_)
        refresh();
}

void TListRefresh::refresh()
{
    if (pending_) {
        KillTimer(list_, TimerId);
        pending_ = false;
    }
    const int count = count_();
    const int shown = countShown_;
    if (count == shown && !emptied_)
        return; // told already, by a refresh that something else asked for first
    const long long start = nowTicks();
    countShown_ = count;
    if (countingPaints_)
        ++refreshes_;
    const LRESULT topBefore = CallWindowProcW(systemProc_, list_, LB_GETTOPINDEX, 0, 0);
    // Whatever else waits to be painted (an uncovered part, a new selection) stays so.
    const bool clean = !GetUpdateRect(list_, nullptr, FALSE);
    // A no-data list is told its count; it neither selects nor scrolls to what is added. The
    // control repaints all of itself for that, but after an append only the rows that came
    // into view changed (none once the list is full).
    CallWindowProcW(systemProc_, list_, LB_SETCOUNT, WPARAM(count), 0);
    const LRESULT top = CallWindowProcW(systemProc_, list_, LB_GETTOPINDEX, 0, 0);
    const bool appended = !emptied_ && count >= shown;
    emptied_ = false;
    if (clean && appended && top == topBefore) {
        ValidateRect(list_, nullptr);
        RECT rows{};
        GetClientRect(list_, &rows);
        const long long first = (long long)(shown - top) * itemHeight_;
        const long long last = (long long)(count - top) * itemHeight_;
        rows.top = LONG(std::clamp<long long>(first, 0, rows.bottom));
        rows.bottom = LONG(std::clamp<long long>(last, 0, rows.bottom));
        if (rows.top < rows.bottom)
            InvalidateRect(list_, &rows, TRUE);
    }
    // The system paints only once no posted message waits, which under a flood of socket
    // notifications is never: the list paints now, as this happens at most once a frame.
    RedrawWindow(list_, nullptr, nullptr, RDW_UPDATENOW);
    lastRefresh_ = nowTicks();
    // Telling the count costs Wine 5-15 ms once the list scrolls; spaced to a tenth of the GUI
    // thread's time, a flood keeps the rest for its reads.
    gapTicks_ = std::max(frameTicks_, 10 * (lastRefresh_ - start));
    if (countingPaints_)
        refreshTicks_ += lastRefresh_ - start;
}

void TListRefresh::flush()
{
    if (pending_ || posted_ || emptied_ || count_() != countShown_)
        refresh();
}

bool TListRefresh::needsCount(UINT message, WPARAM wParam) const
{
    switch (message) {
    // Painting shows what the control was told; the rest does not look at the items at all.
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT:
    case WM_TIMER:
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_NCMOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_GETOBJECT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETFONT:
    case WM_GETDLGCODE:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case LB_GETCOUNT:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETTOPINDEX:
    // A list on its way out shows nothing more.
    case WM_DESTROY:
    case WM_NCDESTROY:
        return false;
    case WM_MOUSEMOVE:
        // Dragging moves the selection; merely passing over the list does not.
        return wParam & (MK_LBUTTON | MK_RBUTTON);
    default:
        return true;
    }
}

bool TListRefresh::Filter(UINT message, WPARAM wParam, LPARAM, LRESULT &result)
{
    if (message == WM_LISTCHANGED) {
        settle();
        result = 0;
        return true;
    }
    if (message == WM_TIMER && wParam == TimerId) {
        pending_ = false; // the timer ends here; settle times the rest if the list flooded since
        KillTimer(list_, TimerId);
        settle();
        result = 0;
        return true;
    }
    if (message == paintsMessage() && message) {
        if (wParam == 1) {
            countingPaints_ = true;
            paints_ = 0;
            refreshes_ = 0;
            refreshTicks_ = 0;
        }
        result = wParam == 2   ? refreshes_
                 : wParam == 3 ? LRESULT(refreshTicks_ * 1000 / ticksPerMs_)
                               : paints_;
        return true;
    }
    if (message == WM_PAINT && countingPaints_)
        ++paints_;
    if (needsCount(message, wParam))
        flush();
    return false;
}
