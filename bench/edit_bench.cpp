// The client window's input line with a very long line: how long pasting, typing into,
// moving through and sending it hold the event loop up (the event and the paint it causes),
// against the copy those steps cannot avoid (copying the text, converting it to bytes); what
// the line costs resident per character; and how long "Настройка" takes to open meanwhile.
//
//   klient-bench-edit --chars N [--settings-chars M]

#include "BenchUtil.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>
#include <functional>
#include <poll.h>
#include <thread>

using QtForms::Widget;

namespace {

// Accepts one connection and throws away whatever arrives, as fast as it arrives.
class DiscardServer
{
public:
    DiscardServer()
    {
        const bench::Listener listener = bench::listenOnLoopback(1, "discard server", 3);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            static char sink[1 << 20];
            while (fd >= 0 && !stop_) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = recv(fd, sink, sizeof sink, 0);
                if (n <= 0)
                    break;
                received_ += n;
            }
            if (fd >= 0)
                close(fd);
        });
    }
    ~DiscardServer()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    long long received() const { return received_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long long> received_{0};
    std::thread thread_;
};

// The event handled, then every paint it caused, as the event loop would run them back to back.
double blockMs(const std::function<void()> &step)
{
    const int64_t t0 = bench::nowNs();
    step();
    QApplication::processEvents();
    return double(bench::nowNs() - t0) / 1e6;
}

void press(QWidget *to, QKeySequence::StandardKey key)
{
    const QKeyCombination combination = QKeySequence(key)[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(to, &release);
}

void typeKey(QWidget *to, Qt::Key key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

QString lineOf(qsizetype chars)
{
    // Cyrillic and Latin words, so the conversion to Windows-1251 does real work.
    QString text;
    text.reserve(chars);
    for (int i = 0; text.size() < chars; ++i)
        text += QStringLiteral("строка%1 line ").arg(i);
    text.truncate(chars);
    return text;
}

int run(qsizetype chars, qsizetype settingsChars)
{
    InputLine *edit = Widget(Form1->Edit1);
    Widget(Form1)->show();
    QApplication::processEvents();
    edit->setFocus();
    QApplication::processEvents();

    double paste = 0;
    const int64_t rssBefore = bench::residentBytes();
    {
        const QString text = lineOf(chars);
        QGuiApplication::clipboard()->setText(text);
        paste = blockMs([&] { press(edit, QKeySequence::Paste); });
        if (edit->text() != text) {
            std::fprintf(stderr, "edit bench: the paste did not arrive whole\n");
            return 3;
        }
        QGuiApplication::clipboard()->clear();
    }
    // Only the line holds the text now (the clipboard's copy and ours are gone).
    QApplication::processEvents();
    const int64_t rssAfter = bench::residentBytes();

    // The copies that cannot be avoided: the text into the line, its bytes into the queue.
    // (Measured after the memory figure: the allocator may keep freed blocks resident.)
    std::vector<double> copy, convert;
    for (int i = 0; i < 3; ++i) {
        int64_t t0 = bench::nowNs();
        QString copied(edit->text().constData(), edit->text().size());
        copy.push_back(double(bench::nowNs() - t0) / 1e6);
        t0 = bench::nowNs();
        const QByteArray bytes = copied.toLatin1();
        convert.push_back(double(bench::nowNs() - t0) / 1e6);
    }

    std::vector<double> typing, moving;
    edit->setCursorPosition(chars / 2);
    QApplication::processEvents();
    for (int i = 0; i < 20; ++i)
        typing.push_back(blockMs([&] { typeKey(edit, Qt::Key_A, QStringLiteral("ы")); }));
    for (int i = 0; i < 5; ++i)
        typing.push_back(blockMs([&] { typeKey(edit, Qt::Key_Backspace); }));
    const std::pair<QKeySequence::StandardKey, int> moves[] = {
        {QKeySequence::MoveToEndOfLine, 1},     {QKeySequence::MoveToPreviousChar, 20},
        {QKeySequence::MoveToPreviousWord, 10}, {QKeySequence::MoveToStartOfLine, 1},
        {QKeySequence::MoveToNextWord, 10},     {QKeySequence::SelectEndOfLine, 1},
        {QKeySequence::MoveToNextChar, 1},      {QKeySequence::SelectStartOfLine, 1},
        {QKeySequence::MoveToPreviousChar, 1},
    };
    for (const auto &[key, times] : moves)
        for (int i = 0; i < times; ++i)
            moving.push_back(blockMs([&] { press(edit, key); }));

    // Sending: connected to a server that discards, the click takes the line away.
    DiscardServer server;
    Form1->ClientSocket1->SetPort(server.port());
    Form1->ClientSocket1->SetAddress("127.0.0.1");
    Widget(Form1->Button3)->click();
    for (int i = 0; i < 500 && !Form1->ClientSocket1->Active(); ++i) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    if (!Form1->ClientSocket1->Active()) {
        std::fprintf(stderr, "edit bench: no connection\n");
        return 3;
    }
    const qsizetype sentChars = edit->text().size();
    const double send = blockMs([&] { Widget(Form1->Button1)->click(); });
    if (!edit->text().isEmpty()) {
        std::fprintf(stderr, "edit bench: the line was not sent\n");
        return 3;
    }
    // The rest of the queue goes out on writability; the longest of those steps counts too.
    double drainMax = 0;
    for (int i = 0; i < 20000 && server.received() < sentChars; ++i) {
        const int64_t t0 = bench::nowNs();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        drainMax = std::max(drainMax, double(bench::nowNs() - t0) / 1e6);
    }
    if (server.received() < sentChars) {
        std::fprintf(stderr, "edit bench: sent %lld of %lld bytes\n", server.received(),
                     (long long)sentChars);
        return 3;
    }
    Form1->ClientSocket1->Close();

    // "Настройка" with a long line in the input line: click to the settings window painted.
    edit->setText(lineOf(settingsChars));
    QApplication::processEvents();
    const int64_t t0 = bench::nowNs();
    Widget(Form1->Button4)->click();
    while (!Widget(Form2)->isVisible())
        QApplication::processEvents();
    Widget(Form2)->repaint();
    QApplication::processEvents();
    const double settings = double(bench::nowNs() - t0) / 1e6;

    bench::report("chars", double(chars));
    bench::report("copy_ms", bench::median(copy));
    bench::report("convert_ms", bench::median(convert));
    bench::report("paste_ms", paste);
    bench::report("typing_max_ms", bench::percentile(typing, 1.0));
    bench::report("typing_median_ms", bench::median(typing));
    bench::report("moving_max_ms", bench::percentile(moving, 1.0));
    bench::report("moving_median_ms", bench::median(moving));
    bench::report("send_ms", send);
    bench::report("send_drain_max_ms", drainMax);
    bench::report("rss_per_char", double(rssAfter - rssBefore) / double(chars));
    bench::report("settings_chars", double(settingsChars));
    bench::report("settings_open_ms", settings);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    static qsizetype chars = 0, settingsChars = 0;
    static int code = 0;
    chars = bench::optionInt(argc, argv, "--chars", 20ll << 20);
    settingsChars = bench::optionInt(argc, argv, "--settings-chars", 8ll << 20);
    const int result = Startup::Main(argc, argv, [] {
        QTimer::singleShot(0, [] {
            code = run(chars, settingsChars);
            Application->Terminate();
        });
    });
    return code ? code : result;
}
