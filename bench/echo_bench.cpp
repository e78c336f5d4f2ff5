// Echo latency of the real client window against a loopback echo server on a thread: from the
// click on "Послать сообщение" to the echoed text being an item, and to the list's viewport
// having painted after that. Each sample alternates with a blocking send+recv ping-pong of the
// same size on a second connection to the same server, the bare round trip. The client's share
// is broken down: until its send returned, and from the echo's send until its read handler ran.

#include "BenchUtil.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "SocketApi.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>

using QtForms::Widget;

namespace {

constexpr size_t MessageSize = 32;

// When the server last sent an echo back, for the breakdown of the client's share.
std::atomic<int64_t> echoedNs{0};

class EchoServer
{
public:
    EchoServer()
    {
        const bench::Listener listener = bench::listenOnLoopback(4, "echo server", 3);
        listener_ = listener.fd;
        port_ = listener.port;
        if (pipe(wake_) < 0)
            std::exit(3);
        thread_ = std::thread([this] { serve(); });
    }

    ~EchoServer()
    {
        stop_ = true;
        const char byte = 0;
        if (write(wake_[1], &byte, 1) < 0) {
        }
        thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            close(fd);
    }

    int port() const { return port_; }

private:
    void serve()
    {
        std::vector<int> peers;
        char buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int fd : peers)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), nfds_t(fds.size()), 1000) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    peers.push_back(fd);
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                const ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    close(fds[i].fd);
                    peers.erase(std::find(peers.begin(), peers.end(), fds[i].fd));
                    continue;
                }
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n =
                        send(fds[i].fd, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                echoedNs = bench::nowNs();
            }
        }
        for (int fd : peers)
            close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    int wake_[2]{-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string message(int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "echo %08d ABCDEFGHIJKLMNOPQRSTUVWXYZ", n);
    return std::string(text, MessageSize);
}

struct Run
{
    int samples = 200;
    int done = 0;
    int bare = -1;
    std::string text;
    int countBefore = 0;
    int64_t clickNs = 0;
    int64_t clickedNs = 0; // the click handler has returned
    int64_t readNs = 0;    // the read handler was entered
    int64_t sentNs = 0;    // the client's send call returned
    int64_t echoNs = 0;    // the server's send of the echo returned
    int64_t itemNs = 0;
    int64_t paintNs = 0;
    std::vector<double> toItem, toPaint, roundTrip, inClick, toRead, toSend, echoToRead, bareSend;
    QTimer *watchdog = nullptr;
};

Run run;
std::minstd_rand pause(4242);

void klientSample();

void finish()
{
    bench::report("samples", double(run.toItem.size()));
    bench::report("to_item_us", bench::median(run.toItem) / 1e3);
    bench::report("to_item_p90_us", bench::percentile(run.toItem, 0.9) / 1e3);
    bench::report("in_click_us", bench::median(run.inClick) / 1e3);
    bench::report("click_to_send_us", bench::median(run.toSend) / 1e3);
    bench::report("echo_to_read_us", bench::median(run.echoToRead) / 1e3);
    bench::report("click_to_read_us", bench::median(run.toRead) / 1e3);
    bench::report("bare_rtt_us", bench::median(run.roundTrip) / 1e3);
    bench::report("bare_send_us", bench::median(run.bareSend) / 1e3);
    bench::report("bare_rtt_p90_us", bench::percentile(run.roundTrip, 0.9) / 1e3);
    bench::report("to_paint_ms", bench::median(run.toPaint) / 1e6);
    bench::report("to_paint_p90_ms", bench::percentile(run.toPaint, 0.9) / 1e6);
    bench::report("to_paint_max_ms", bench::percentile(run.toPaint, 1.0) / 1e6);
    Application->Terminate();
}

void bareSample()
{
    const std::string text = message(1000000 + run.done);
    const int64_t t0 = bench::nowNs();
    if (send(run.bare, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
        std::exit(3);
    run.bareSend.push_back(double(bench::nowNs() - t0));
    char back[MessageSize];
    for (size_t got = 0; got < MessageSize;) {
        const ssize_t n = recv(run.bare, back + got, MessageSize - got, 0);
        if (n <= 0)
            std::exit(3);
        got += size_t(n);
    }
    run.roundTrip.push_back(double(bench::nowNs() - t0));
    if (std::memcmp(back, text.data(), MessageSize) != 0)
        std::exit(3);
    if (++run.done == run.samples)
        return finish();
    QTimer::singleShot(int(2 + pause() % 20), klientSample);
}

void klientSample()
{
    run.text = message(run.done);
    // New items below the view are not painted at all; keep the echo's row in view, so
    // "painted" means what the user sees. Emptying the list only once it is full keeps its
    // storage warm, as it is for a user in a conversation.
    ListView *list = Widget(Form1->ListBox1);
    if ((list->Items()->Count() + 1) * list->ItemHeight() > list->viewport()->height())
        list->Items()->Clear();
    Widget(Form1->Edit1)->setText(QString::fromLatin1(run.text.data(), qsizetype(run.text.size())));
    // The typed text (and the emptied list) are painted before the click, as they would be for
    // a user, and the list has been quiet for longer than a frame.
    QTimer::singleShot(20, [] {
        run.countBefore = Form1->ListBox1->Items()->Count();
        run.itemNs = run.paintNs = run.readNs = run.sentNs = 0;
        run.watchdog->start();
        run.clickNs = bench::nowNs();
        Widget(Form1->Button1)->click();
        run.clickedNs = bench::nowNs();
    });
}

// After the read handler: has the echo, whole, become items?
void afterRead()
{
    if (!run.clickNs || run.itemNs)
        return;
    const TStrings *items = Form1->ListBox1->Items();
    AnsiString arrived;
    for (int i = run.countBefore; i < items->Count(); ++i)
        arrived += items->Strings(i);
    if (arrived.size() < size_t(MessageSize))
        return;
    run.itemNs = bench::nowNs();
    if (arrived != AnsiString(run.text.data(), run.text.size())) {
        std::fprintf(stderr, "echo bench: wrong echo\n");
        std::exit(3);
    }
}

void painted()
{
    run.watchdog->stop();
    run.toItem.push_back(double(run.itemNs - run.clickNs));
    run.toPaint.push_back(double(run.paintNs - run.clickNs));
    run.inClick.push_back(double(run.clickedNs - run.clickNs));
    run.toRead.push_back(double(run.readNs - run.clickNs));
    run.toSend.push_back(double(run.sentNs - run.clickNs));
    run.echoToRead.push_back(double(run.readNs - run.echoNs));
    run.clickNs = 0;
    QTimer::singleShot(int(5 + pause() % 20), bareSample);
}

// Notes when the viewport's first paint after the echo arrived has been done.
class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !run.itemNs || run.paintNs)
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        run.paintNs = bench::nowNs();
        QTimer::singleShot(0, painted);
        return true;
    }
};

int connectBare(int port)
{
    const int fd = bench::connectToLoopback(port);
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

EchoServer *echoServer = nullptr;

// Once the windows exist: the watchdogs, the probes on the read handler, the send call and the
// list's paints, then the connect.
void prepare()
{
    EchoServer &server = *echoServer;

    QTimer::singleShot(300000, [] {
        std::fprintf(stderr, "echo bench: timed out\n");
        std::_Exit(4);
    });
    run.watchdog = new QTimer(qApp);
    run.watchdog->setSingleShot(true);
    run.watchdog->setInterval(2000);
    QObject::connect(run.watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "echo bench: no echo within 2 s (sample %d)\n", run.done);
        std::_Exit(4);
    });

    TSocketNotifyEvent read = Form1->ClientSocket1->OnRead;
    Form1->ClientSocket1->OnRead = [read](TObject *sender, TCustomWinSocket *socket) {
        if (run.clickNs && !run.readNs) {
            run.readNs = bench::nowNs();
            run.echoNs = echoedNs;
        }
        read(sender, socket);
        afterRead();
    };
    // Through the client socket's system-call seam, only to note when its send returned.
    static auto systemSend = SocketApi::Current().send;
    SocketApi::Current().send = [](NativeSocket socket, const char *data, size_t length) {
        const std::ptrdiff_t sent = systemSend(socket, data, length);
        if (run.clickNs && !run.sentNs)
            run.sentNs = bench::nowNs();
        return sent;
    };
    static PaintWatch watch;
    Widget(Form1->ListBox1)->viewport()->installEventFilter(&watch);

    Form1->ClientSocket1->SetPort(server.port());
    Form1->ClientSocket1->SetAddress("127.0.0.1");
    run.bare = connectBare(server.port());
    QTimer::singleShot(100, [] { Widget(Form1->Button3)->click(); });
    auto *waitUp = new QTimer(qApp);
    waitUp->setInterval(5);
    QObject::connect(waitUp, &QTimer::timeout, [waitUp] {
        if (!Form1->ClientSocket1->Active())
            return;
        waitUp->stop();
        QTimer::singleShot(100, klientSample);
    });
    waitUp->start();
}

} // namespace

int main(int argc, char **argv)
{
    run.samples = int(bench::optionInt(argc, argv, "--samples", 200));
    EchoServer server;
    echoServer = &server;
    const int code = Startup::Main(argc, argv, prepare);
    close(run.bare);
    return code != 0 ? code : run.done == run.samples ? 0 : 5;
}
