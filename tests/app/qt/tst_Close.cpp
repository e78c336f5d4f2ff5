// A close with text still queued: the component closes at once, the text still reaches the peer.
#include "AppFixture.h"
#include "CloseChecks.h"
#include "LoopbackServer.h"
#include "ModalBoxes.h"
#include "SocketDrain.h"

#include <QElapsedTimer>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// 8388608 bytes, meant to be more than the kernel takes at once from a peer that is slow to read.
// The tests that depend on text still waiting confirm it with PendingBytes() > 0 before they go
// on.
constexpr qsizetype Megabytes8 = 8 * 1024 * 1024;

// Collects what the program writes to standard error while it lives.
class StandardError
{
public:
    StandardError()
    {
        // Flushed first so that anything already buffered goes to the real standard error and is
        // not taken for output of the test.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        // O_NONBLOCK lets text() stop when the pipe is empty instead of waiting for more. It
        // covers the write end too, so a full pipe fails a write rather than hanging the program.
        if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) == 0)
            dup2(pipe_[1], STDERR_FILENO);
    }
    ~StandardError()
    {
        // The order matters: flush while the pipe still stands in for standard error, put the
        // saved descriptor back, and only then close the pipe's ends.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(pipe_[0]);
        close(pipe_[1]);
    }
    QByteArray text()
    {
        std::fflush(stderr);
        char buffer[4096];
        // The write end stays open, so an empty pipe gives -1 here, not end of file. What was read
        // is kept in text_, so a second call returns the earlier output as well.
        for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            text_.append(buffer, n);
        return text_;
    }

private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
    QByteArray text_;
};

// A failed QVERIFY returns from this helper only, with the test marked as failed; the caller still
// runs its next line.
void openSettingsAndApply()
{
    click(Form1->Button4);
    QVERIFY(Widget(Form2)->isVisible());
    click(Form2->Button1);
}

} // namespace

class TestClose : public QObject
{
    Q_OBJECT

private slots:
    void init() { fixture_.start(); }
    void cleanup()
    {
        fixture_.stop();
        // A drain outlives the connection it came from, and the count is shared by the whole
        // process. One left over here would spoil the next test's check for exactly one drain.
        QVERIFY(QTest::qWaitFor([] { return SocketDrains::Count() == 0; }, 60000));
    }

    void aCloseDeliversTheQueuedText_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Выход") << "exit";
        QTest::newRow("settings OK") << "settings";
    }

    void aCloseDeliversTheQueuedText()
    {
        QFETCH(QString, how);
        auto received = std::make_shared<Received>();
        LoopbackServer server(slowReader(8000, received));
        QVERIFY(connectTo(server.port()));
        QVERIFY(received->waitReady());
        const QByteArray sent = numberedBytes(Megabytes8);
        Form1->ClientSocket1->Socket()->SendText(TestText::Ansi(sent));
        QVERIFY(Form1->ClientSocket1->Socket()->PendingBytes() > 0); // most of it waits

        if (how == u"exit") {
            click(Form1->Button2);
            QVERIFY(!Widget(Form1)->isVisible()); // the window went at once
        } else {
            openSettingsAndApply();
            QVERIFY(!Widget(Form2)->isVisible());
        }
        QVERIFY(!Form1->ClientSocket1->Active());
        // The component is already inactive, yet one drain is counted: the unsent text has passed
        // from the connection to the drain.
        QCOMPARE(SocketDrains::Count(), size_t(1));

        QVERIFY(QTest::qWaitFor([&] { return received->finished(); }, 40000));
        std::lock_guard<std::mutex> guard(received->lock);
        // Comparing the sizes first makes a short delivery show both numbers, while the check of
        // the contents can only say that they differ.
        QCOMPARE(received->bytes.size(), sent.size());
        QVERIFY(received->bytes == sent); // every byte, in order
        QVERIFY(received->endOfStream);
        QVERIFY(QTest::qWaitFor([] { return SocketDrains::Count() == 0; }, 5000));
    }

    void aNewAttemptStartsWhileTheOldTextDrains()
    {
        auto received = std::make_shared<Received>();
        LoopbackServer slow(slowReader(1000, received));
        LoopbackServer other(LoopbackServer::echo());
        QVERIFY(connectTo(slow.port()));
        QVERIFY(received->waitReady());
        const QByteArray sent = numberedBytes(Megabytes8 / 2);
        Form1->ClientSocket1->Socket()->SendText(TestText::Ansi(sent));
        // The close comes straight after the send, so the first text is still on its way to the
        // slow peer while the same component connects to another server.
        Form1->ClientSocket1->SetActive(false);
        QVERIFY(connectTo(other.port())); // the settings may change, a new attempt connects
        QVERIFY(QTest::qWaitFor([&] { return received->finished(); }, 40000));
        std::lock_guard<std::mutex> guard(received->lock);
        QVERIFY(received->bytes == sent);
    }

    void aPeerThatNeverReadsEndsTheDrainAfterTheStallLimit()
    {
        // The limit is one setting for the whole process, so the old value is kept here and put
        // back as soon as the drain has ended, ahead of the checks on time and message.
        const auto limit = SocketDrains::StallLimit();
        SocketDrains::SetStallLimit(std::chrono::milliseconds(300));
        auto received = std::make_shared<Received>();
        LoopbackServer server(slowReader(60000, received)); // reads nothing while the test runs
        // Counted with the server listening but nothing connected. A connection adds two sockets,
        // one for each end, so closing the client's leaves one more than this.
        const int before = openSockets();
        QVERIFY(connectTo(server.port()));
        QVERIFY(received->waitReady());
        Form1->ClientSocket1->Socket()->SendText(TestText::Ansi(numberedBytes(Megabytes8)));
        QVERIFY(Form1->ClientSocket1->Socket()->PendingBytes() > 0);
        StandardError err;
        QElapsedTimer clock;
        clock.start();
        click(Form1->Button2);
        QCOMPARE(SocketDrains::Count(), size_t(1));
        QVERIFY(QTest::qWaitFor([] { return SocketDrains::Count() == 0; }, 10000));
        const qint64 took = clock.elapsed();
        SocketDrains::SetStallLimit(limit);
        // The lower bound shows that the drain waited out the 300 ms limit and did not give up at
        // once.
        QVERIFY2(took >= 300, qPrintable(QString::number(took)));
        const QByteArray said = err.text();
        QVERIFY2(said.contains("bytes queued before a close were not delivered: the peer took no "
                               "byte for"),
                 said.constData());
        // The client's socket is closed; only the server's end of it is left.
        QCOMPARE(openSockets(), before + 1);
    }

    void aBrokenConnectionHasNothingToDrain()
    {
        // Static so that the server's handler and the waiting lambda can both use it without a
        // capture, and atomic because they may run on different threads.
        static std::atomic<bool> ready{false};
        LoopbackServer server([](Peer &peer) {
            const int small = 16 * 1024;
            setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            ready = true;
            // The pause gives the client time to queue its text before the reset; the small
            // receive buffer above keeps most of that text from being taken.
            peer.idle(500);
            peer.reset();
        });
        QVERIFY(connectTo(server.port()));
        QVERIFY(QTest::qWaitFor([] { return ready.load(); }, 5000));
        Form1->ClientSocket1->Socket()->SendText(TestText::Ansi(numberedBytes(Megabytes8)));
        QVERIFY(Form1->ClientSocket1->Socket()->PendingBytes() > 0);
        // The reset reaches the error handler, which closes the connection: what it owed is gone
        // with it, and no drain starts (or reports a failure of its own).
        StandardError err;
        ModalBoxes boxes;
        QVERIFY(boxes.waitForCount(2, 10000));
        QVERIFY(!Form1->ClientSocket1->Active());
        QCOMPARE(SocketDrains::Count(), size_t(0));
        QVERIFY2(!err.text().contains("not delivered"), err.text().constData());
    }

private:
    AppFixture fixture_;
};

QTEST_MAIN(TestClose)
#include "tst_Close.moc"
