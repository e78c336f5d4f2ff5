// The client window's list with many items, appended directly as the read handler does.
//   --mode memory: resident bytes per item for --items forty-byte items.
//   --mode list:   the cost of one append plus a forced paint at --small and at --items items,
//                  then the longest gap between ticks of a 1 ms timer while the full list is
//                  scrolled, appended to and painted for --stall-ms; rows of varied bytes.
//   --mode copy:   "Копировать всё" of --items forty-byte items (--load items) or of a stream of
//                  --bytes bytes (--load stream), against copying the same bytes once, alternately
//                  three times each: milliseconds, and the resident memory at the peak beyond the
//                  clipboard's own copy (two bytes a character) or the baseline's (one a byte).

#include "BenchUtil.h"
#include "CopyBench.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <malloc.h>
#include <random>

using QtForms::Widget;

namespace {

struct Options
{
    std::string mode;
    long long items = 1000000;
    long long small = 10000;
    int samples = 2000;
    int stallMs = 2000;
    std::string load = "items";
    long long bytes = 256ll << 20;
};

Options options;
long long added = 0;

// In the list mode the rows hold every byte value in turn, control bytes (drawn as control
// pictures) included, so the rows in view need many different glyphs, as a binary flood does.
std::string variedItem(long long n)
{
    std::string text = bench::item40(n);
    for (size_t i = 13; i < text.size(); ++i)
        text[i] = char((n * 27 + (long long)i * 101) & 0xFF);
    return text;
}

void addItem()
{
    const std::string text = options.mode == "list" ? variedItem(added) : bench::item40(added);
    ++added;
    Form1->ListBox1->Items()->Add(text);
}

void fillTo(long long count)
{
    while (added < count)
        addItem();
}

// Lets pending refreshes and paints run, as a user would see them.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void scrollToEnd()
{
    QScrollBar *bar = Widget(Form1->ListBox1)->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Median nanoseconds of one append followed by a forced paint of the list.
double appendAndPaintNs(int samples)
{
    scrollToEnd();
    settle(50);
    std::vector<double> costs;
    costs.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const int64_t t0 = bench::nowNs();
        addItem();
        Widget(Form1->ListBox1)->viewport()->repaint();
        costs.push_back(double(bench::nowNs() - t0));
        if (i % 64 == 63)
            QApplication::processEvents(); // the queued refreshes of a real run
    }
    return bench::median(costs);
}

void runMemory()
{
    settle(100);
    const int64_t before = bench::residentBytes();
    fillTo(options.items);
    settle(100);
    const int64_t after = bench::residentBytes();
    bench::report("items", double(Form1->ListBox1->Items()->Count()));
    bench::report("rss_per_item", double(after - before) / double(options.items));
    Application->Terminate();
}

void runList()
{
    settle(100);
    fillTo(options.small);
    settle(50);
    const double smallNs = appendAndPaintNs(options.samples);
    fillTo(options.items);
    settle(50);
    const double largeNs = appendAndPaintNs(options.samples);
    bench::report("items_small", double(options.small));
    bench::report("items_large", double(options.items));
    bench::report("append_paint_small_ms", smallNs / 1e6);
    bench::report("append_paint_large_ms", largeNs / 1e6);

    // Scrolling, appending and painting driven from the event loop, as a user and the socket
    // would, while a precise 1 ms timer notes how late it gets to run.
    static int64_t last = 0, maxGap = 0;
    static long long ticks = 0;
    auto *ticker = new QTimer(qApp);
    ticker->setTimerType(Qt::PreciseTimer);
    ticker->setInterval(1);
    QObject::connect(ticker, &QTimer::timeout, [] {
        const int64_t now = bench::nowNs();
        maxGap = std::max(maxGap, now - last);
        last = now;
        ++ticks;
    });
    auto *scroller = new QTimer(qApp);
    scroller->setTimerType(Qt::PreciseTimer);
    scroller->setInterval(4);
    static std::minstd_rand random(12345);
    static int step = 0;
    QObject::connect(scroller, &QTimer::timeout, [] {
        QScrollBar *bar = Widget(Form1->ListBox1)->verticalScrollBar();
        switch (step++ % 4) {
        case 0:
            bar->setValue(int(random() % unsigned(bar->maximum() + 1)));
            break;
        case 1:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case 2:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        default:
            bar->setValue(bar->maximum());
            break;
        }
        addItem();
        if (step % 25 == 0)
            Widget(Form1)->grab(); // a whole-window paint now and then
    });
    last = bench::nowNs();
    ticker->start();
    scroller->start();
    QTimer::singleShot(options.stallMs, [ticker, scroller] {
        ticker->stop();
        scroller->stop();
        bench::report("stall_max_gap_ms", double(maxGap) / 1e6);
        bench::report("stall_ticks", double(ticks));
        bench::report("items_final", double(Form1->ListBox1->Items()->Count()));
        Application->Terminate();
    });
}

void runCopy()
{
    // Large blocks always mapped afresh and returned when freed, as glibc does for them until a
    // free raises its threshold: each round then starts from the same resident memory.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const bench::CopyLoad load =
        options.load == "stream" ? bench::CopyLoad::Stream : bench::CopyLoad::Items;
    TStrings &items = *Form1->ListBox1->Items();
    bench::fillForCopy(items, load,
                       load == bench::CopyLoad::Stream ? options.bytes : options.items);
    settle(100);
    const TListBoxStore &store = items.Store();
    const double total = double(store.TotalBytes());
    std::vector<double> copyMs, onceMs, copyBeyond, onceBeyond;
    bool verified = true;
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (int round = 0; round < 3; ++round) {
        {
            const int64_t before = bench::residentBytes();
            bench::resetPeakResident();
            std::unique_ptr<char[]> copy;
            onceMs.push_back(bench::copyOnce(store, copy));
            onceBeyond.push_back(double(bench::peakResidentBytes() - before) - total);
        }
        clipboard->clear();
        const int64_t before = bench::residentBytes();
        bench::resetPeakResident();
        const int64_t t0 = bench::nowNs();
        Widget(Form1->ListBox1)->Copy(ListCopy::Command::All);
        copyMs.push_back(double(bench::nowNs() - t0) / 1e6);
        copyBeyond.push_back(double(bench::peakResidentBytes() - before) - 2 * total);
        const QString text = clipboard->text();
        verified =
            verified && bench::copiedWhole(store, reinterpret_cast<const char16_t *>(text.utf16()),
                                           text.size());
    }
    clipboard->clear();
    bench::report("bytes", total);
    bench::report("items", double(items.Count()));
    bench::report("copy_ms", bench::median(copyMs));
    bench::report("once_ms", bench::median(onceMs));
    bench::report("copy_beyond_bytes", bench::median(copyBeyond));
    bench::report("once_beyond_bytes", bench::median(onceBeyond));
    bench::report("verified", verified ? 1.0 : 0.0);
    Application->Terminate();
}

} // namespace

int main(int argc, char **argv)
{
    options.mode = bench::option(argc, argv, "--mode", "list");
    options.items = bench::optionInt(argc, argv, "--items", options.items);
    options.small = bench::optionInt(argc, argv, "--small", options.small);
    options.samples = int(bench::optionInt(argc, argv, "--samples", options.samples));
    options.stallMs = int(bench::optionInt(argc, argv, "--stall-ms", options.stallMs));
    options.load = bench::option(argc, argv, "--load", "items");
    options.bytes = bench::optionInt(argc, argv, "--bytes", options.bytes);
    if (options.mode != "memory" && options.mode != "list" && options.mode != "copy") {
        std::fprintf(stderr,
                     "usage: %s --mode memory|list|copy [--items N] [--small N] "
                     "[--samples N] [--stall-ms T] [--load items|stream] [--bytes N]\n",
                     argv[0]);
        return 2;
    }

    return Startup::Main(argc, argv, [] {
        QTimer::singleShot(600000, [] {
            std::fprintf(stderr, "list bench: timed out\n");
            std::_Exit(4);
        });
        QTimer::singleShot(0, options.mode == "memory" ? runMemory
                              : options.mode == "copy" ? runCopy
                                                       : runList);
    });
}
