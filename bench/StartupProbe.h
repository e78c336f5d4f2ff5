#pragma once

// What both start-up programs report: the time from the runner's spawn to the main window's
// first paint having been done, and the resident memory once the program has idled a while.

#include "BenchUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <functional>

class StartupProbe : public QObject
{
public:
    // `spawnedNs` is the runner's CLOCK_MONOTONIC reading just before it started this process.
    StartupProbe(int64_t spawnedNs, std::function<bool(QObject *)> isMainWindow,
                 std::function<void()> quit)
        : spawnedNs_(spawnedNs), isMainWindow_(std::move(isMainWindow)), quit_(std::move(quit))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || seen_ || !isMainWindow_(watched))
            return false;
        seen_ = true;
        // Posted, so it runs once this paint pass (children and flush included) is over.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const int64_t now = bench::nowNs();
                bench::report("first_pixels_ms", double(now - spawnedNs_) / 1e6);
                QTimer::singleShot(300, this, [this] {
                    bench::report("idle_rss", double(bench::residentBytes()));
                    quit_();
                });
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    int64_t spawnedNs_;
    std::function<bool(QObject *)> isMainWindow_;
    std::function<void()> quit_;
    bool seen_ = false;
};

// The runner's spawn time from "--spawned-ns", else this process's start time from /proc (in
// clock ticks since boot, so much coarser).
inline int64_t spawnedNs(int argc, char **argv)
{
    const long long given = bench::optionInt(argc, argv, "--spawned-ns", 0);
    if (given > 0)
        return given;
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return bench::nowNs();
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = 0;
    // Field 22; the command name in field 2 may hold blanks, so count from its closing ")".
    const char *p = std::strrchr(text, ')');
    for (int field = 2; p && field < 22; ++field)
        p = std::strchr(p + 1, ' ');
    if (!p)
        return bench::nowNs();
    const double startS = double(std::atoll(p + 1)) / double(sysconf(_SC_CLK_TCK));
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double sinceStartS = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9 - startS;
    return bench::nowNs() - int64_t(sinceStartS * 1e9);
}
