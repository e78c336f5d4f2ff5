#pragma once

#include <functional>
#include <windows.h>

// How an owner-drawn no-data list tells its system control about new items, and when it
// repaints. Appends refresh the control at most once a frame; the first change after a quiet
// frame refreshes it at once, and the last of a burst follows within a frame. A flood, more new
// rows than the list shows at once, refreshes it four times a second.
// A refresh repaints only the rows that came into view: once the list is full, a flood moves
// nothing but the scroll bar. The items themselves are counted by the store at once; the
// control learns the count before any message that depends on it reaches the control.
//
// For measurements the list answers a registered message, "klient.ListPaints": wParam 1 starts
// counting the list's WM_PAINT messages and its refreshes from zero, wParam 0 answers the paints
// so far, wParam 2 the refreshes, wParam 3 the microseconds the refreshes took with the paints
// they made. Until it is asked, nothing is counted.
class TListRefresh
{
public:
    // `count` answers how many items the store holds now.
    explicit TListRefresh(std::function<int()> count) : count_(std::move(count)) {}

    // The list's window and its system procedure, once the control exists.
    void Attach(HWND list, WNDPROC systemProc);
    void SetItemHeight(int height) { itemHeight_ = height; }

    // The store's count changed.
    void Changed();

    // Sees each message of the list first. True when it handled the message (its result in
    // `result`); otherwise the message goes on to the control.
    bool Filter(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result);

private:
    void settle();
    long long gap() const; // the least time from the last refresh to the next, as things are
    int rowsShown() const;
    void refresh();
    void flush();
    bool needsCount(UINT message, WPARAM wParam) const;
    static long long nowTicks();

    std::function<int()> count_;
    HWND list_ = nullptr;
    WNDPROC systemProc_ = nullptr;
    int itemHeight_ = 13;
    int countShown_ = 0;        // what the control was last told
    bool posted_ = false;       // the list looks at the change once the handler returns
    bool pending_ = false;      // a change waits for the frame's end
    long long lastRefresh_ = 0; // in performance-counter ticks
    long long frameTicks_ = 0;
    long long gapTicks_ = 0; // the least time from one refresh to the next
    long long floodGapTicks_ = 0;
    long long ticksPerMs_ = 1;
    bool emptied_ = false; // the store was emptied since the last refresh
    bool countingPaints_ = false;
    LRESULT paints_ = 0;
    LRESULT refreshes_ = 0;
    long long refreshTicks_ = 0;
};
