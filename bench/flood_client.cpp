// The real client window takes a flood from the runner's server: it connects as a click on
// "Подключиться к серверу" does and keeps what arrives as items until the server's close
// ends the connection. Reports the resident memory the items cost, the longest gap between
// ticks of a 1 ms timer meanwhile, and whether every byte was kept in order.

#include "BenchUtil.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTimer>

using QtForms::Widget;

namespace {

struct Flood
{
    int port = 0;
    int timeoutMs = 0;
    long long expected = 0;
    int64_t rssBefore = 0;
    int64_t rssAfter = 0;
    int64_t clickedNs = 0;
    int64_t closedNs = 0;
    int64_t cpuAtClickNs = 0; // the GUI thread's own CPU time
    int64_t cpuAtCloseNs = 0;
    int64_t lastTickNs = 0;
    int64_t maxGapNs = 0;
    long long ticks = 0;
    bool sawActive = false;
    bool done = false;
    // Where the event loop's time went: the read handler and the list's paints.
    long long reads = 0, paints = 0;
    int64_t readNs = 0, maxReadNs = 0, paintNs = 0, maxPaintNs = 0;
};

Flood flood;

// Tells a GUI thread that limits the flood (busy all along) from one that waits for bytes.
int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
QTimer *ticker = nullptr;

void tick()
{
    const int64_t now = bench::nowNs();
    if (flood.lastTickNs)
        flood.maxGapNs = std::max(flood.maxGapNs, now - flood.lastTickNs);
    flood.lastTickNs = now;
    ++flood.ticks;
}

void finish()
{
    ticker->stop();
    flood.rssAfter = bench::residentBytes();

    const TStrings *items = Form1->ListBox1->Items();
    const bench::Pattern pattern;
    bench::StreamHash hash;
    long long total = 0;
    bool inOrder = true;
    const int count = items->Count();
    for (int i = 0; i < count; ++i) {
        const AnsiString item = items->Strings(i);
        if (inOrder && !pattern.matches(uint64_t(total), item.data(), size_t(item.size())))
            inOrder = false;
        hash.add(item.data(), size_t(item.size()));
        total += item.size();
    }
    const uint64_t expectedHash = bench::StreamHash::ofPattern(pattern, uint64_t(flood.expected));
    const bool kept = total == flood.expected && inOrder && hash.value() == expectedHash;

    bench::report("items", count);
    bench::report("bytes_kept", double(total));
    bench::report("checksum", bench::hex(hash.value()));
    bench::report("checksum_expected", bench::hex(expectedHash));
    bench::report("verified", kept ? 1 : 0);
    bench::report("rss_before", double(flood.rssBefore));
    bench::report("rss_after", double(flood.rssAfter));
    bench::report("rss_per_byte",
                  total ? double(flood.rssAfter - flood.rssBefore) / double(total) : 0.0);
    bench::report("max_gap_ms", double(flood.maxGapNs) / 1e6);
    bench::report("ticks", double(flood.ticks));
    bench::report("reads", double(flood.reads));
    bench::report("read_total_s", double(flood.readNs) / 1e9);
    bench::report("read_max_ms", double(flood.maxReadNs) / 1e6);
    bench::report("paints", double(flood.paints));
    bench::report("paint_total_s", double(flood.paintNs) / 1e9);
    bench::report("paint_max_ms", double(flood.maxPaintNs) / 1e6);
    bench::report("click_to_close_s", double(flood.closedNs - flood.clickedNs) / 1e9);
    bench::report("gui_cpu_s", double(flood.cpuAtCloseNs - flood.cpuAtClickNs) / 1e9);
    if (!kept)
        std::exit(3);
    Application->Terminate();
}

// The connection has ended once it was up (or brought anything) and is no longer active.
void checkClosed()
{
    if (flood.done || !flood.clickedNs)
        return;
    const bool active = Form1->ClientSocket1->Active();
    flood.sawActive = flood.sawActive || active;
    if (active || (!flood.sawActive && Form1->ListBox1->Items()->Count() == 0))
        return;
    flood.closedNs = bench::nowNs();
    flood.cpuAtCloseNs = threadCpuNs();
    flood.done = true;
    QTimer::singleShot(0, finish);
}

// Times each paint of the list's viewport by delivering it from inside the filter.
class PaintTimer : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !flood.clickedNs || flood.done)
            return false;
        watched->removeEventFilter(this);
        const int64_t t0 = bench::nowNs();
        QCoreApplication::sendEvent(watched, event);
        const int64_t took = bench::nowNs() - t0;
        watched->installEventFilter(this);
        ++flood.paints;
        flood.paintNs += took;
        flood.maxPaintNs = std::max(flood.maxPaintNs, took);
        return true;
    }
};

void start(int port)
{
    static PaintTimer paintTimer;
    Widget(Form1->ListBox1)->viewport()->installEventFilter(&paintTimer);
    const TSocketNotifyEvent read = Form1->ClientSocket1->OnRead;
    Form1->ClientSocket1->OnRead = [read](TObject *sender, TCustomWinSocket *socket) {
        const int64_t t0 = bench::nowNs();
        read(sender, socket);
        const int64_t took = bench::nowNs() - t0;
        ++flood.reads;
        flood.readNs += took;
        flood.maxReadNs = std::max(flood.maxReadNs, took);
    };
    flood.rssBefore = bench::residentBytes();
    ticker = new QTimer(qApp);
    ticker->setTimerType(Qt::PreciseTimer);
    ticker->setInterval(1);
    QObject::connect(ticker, &QTimer::timeout, [] {
        tick();
        checkClosed();
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     checkClosed);
    Form1->ClientSocket1->SetPort(port);
    Form1->ClientSocket1->SetAddress("127.0.0.1");
    ticker->start();
    flood.lastTickNs = bench::nowNs();
    flood.clickedNs = flood.lastTickNs;
    flood.cpuAtClickNs = threadCpuNs();
    Widget(Form1->Button3)->click();
}

} // namespace

int main(int argc, char **argv)
{
    const int port = int(bench::optionInt(argc, argv, "--port", 0));
    flood.expected = bench::optionInt(argc, argv, "--bytes", 0);
    const int timeoutMs = int(bench::optionInt(argc, argv, "--timeout-ms", 300000));
    if (port <= 0 || flood.expected <= 0) {
        std::fprintf(stderr, "usage: %s --port P --bytes N [--timeout-ms T]\n", argv[0]);
        return 2;
    }

    flood.port = port;
    flood.timeoutMs = timeoutMs;
    const int code = Startup::Main(argc, argv, [] {
        // A modal error box would wait for ever; the bounded run ends the program instead.
        QTimer::singleShot(flood.timeoutMs, [] {
            std::fprintf(stderr, "flood client: timed out\n");
            std::_Exit(4);
        });
        // Let the window show and paint before the "before" memory is taken.
        QTimer::singleShot(200, [] { start(flood.port); });
    });
    return code != 0 ? code : flood.done ? 0 : 5;
}
