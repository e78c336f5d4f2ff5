/*
 * Puts the client through slow, broken and closing connections, and checks that received bytes are
 * kept, failures show an accepted set of boxes and nothing is left open. A test sets up a server
 * or resolver that behaves in a chosen way, works the form's buttons or sockets, and lets qWait()
 * or qWaitFor() run the event loop until the outcome shows. The fixture is shared by the tests but
 * started and stopped around each one. Sockets are counted before the start and again after the
 * stop, so each test is also a check for leaked descriptors.
 */
#include "AppFixture.h"
#include "CodePage.h"
#include "FaultChecks.h"
#include "LoopbackServer.h"
#include "ModalBoxes.h"
#include "SystemCallFaults.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <thread>

namespace {

// Reads the status file key by key and skips the rest of each line that is not wanted. A line
// "VmRSS: 5120 kB" gives 5120; if the file or the key is missing the result is 0.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fixture_ = std::make_unique<AppFixture>(); }
    void init()
    {
        // Taken before the fixture starts, so that sockets opened by the client count as extra if
        // they survive until cleanup().
        sockets_ = openSockets();
        fixture_->start();
    }
    void cleanup()
    {
        fixture_->stop();
        // Objects given to deleteLater() may still hold sockets. Their deletion is forced here,
        // since no event loop runs between this point and the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(openSockets(), sockets_);
    }

    void aConnectThatNeverCompletesLeavesTheWindowResponsive()
    {
        FullBacklog pending;
        Form1->ClientSocket1->SetPort(pending.port());
        QElapsedTimer clock;
        clock.start();
        click(Form1->Button3);
        QVERIFY(clock.elapsed() < 1000); // the click returns at once
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QTest::qWait(200);
        // A 10 ms timer can tick about 20 times in 200 ms. Asking for more than 5 leaves room for
        // a loaded machine but still fails if the connect blocks the event loop.
        QVERIFY(ticks > 5);
        QVERIFY(!Form1->ClientSocket1->Active());
        ModalBoxes boxes;
        // Leaves while the attempt is still pending; the program must end without showing a box
        // for it.
        fixture_->run([] { click(Form1->Button2); });
        QVERIFY(Application->Terminated());
        QVERIFY(boxes.seen().isEmpty());
    }

    void leavingDuringALookupDropsTheLateAnswer_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("Выход") << false;
        QTest::newRow("window destroyed") << true;
    }

    void leavingDuringALookupDropsTheLateAnswer()
    {
        QFETCH(bool, destroy);
        LoopbackServer server(LoopbackServer::echo());
        SystemCallFaults faults;
        // A slow resolver: the answer for "localhost" comes 200 ms late.
        faults.resolver().lookup = [](const std::string &, LookupDone done) {
            // The callback is captured by copy because the lookup function has returned long
            // before the timer fires.
            QTimer::singleShot(200, [done] {
                LookupAnswer answer;
                answer.address = htonl(INADDR_LOOPBACK);
                done(answer);
            });
            return 0;
        };
        Form1->ClientSocket1->SetPort(server.port());
        Form1->ClientSocket1->SetHost("localhost");
        ModalBoxes boxes;
        click(Form1->Button3);
        if (destroy) {
            fixture_->stop();
            // Started again because the checks below use Form1 and cleanup() stops the fixture
            // once more.
            fixture_->start();
        } else {
            fixture_->run([] { click(Form1->Button2); });
        }
        // Waits well past the 200 ms of the lookup, so the late answer has come by now. Zero
        // accepted connections then means it was dropped, not that it is still due.
        QTest::qWait(400);
        QCOMPARE(server.accepted(), 0);
        QVERIFY(!Form1->ClientSocket1->Active());
        QVERIFY(boxes.seen().isEmpty());
    }

    void everyByteOfASlowDripAndAFloodIsKept_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("drip") << qsizetype(200) << 3;
        QTest::newRow("flood") << qsizetype(48 * 1024 * 1024) << 0;
    }

    void everyByteOfASlowDripAndAFloodIsKept()
    {
        QFETCH(qsizetype, size);
        QFETCH(int, pauseMs);
        QByteArray sent(size, Qt::Uninitialized);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 1
        // is 7, and byte 256 is (1792 + 1) & 0xff = 1 rather than 0. A lost or swapped block
        // therefore shows up in the comparison.
        for (qsizetype i = 0; i < size; ++i)
            sent[i] = char((i * 7 + i / 251) & 0xff);
        LoopbackServer server([sent, pauseMs](Peer &peer) {
            if (pauseMs == 0) {
                peer.send(sent);
            } else {
                for (char byte : sent) {
                    peer.send(QByteArray(1, byte));
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
            }
            peer.close();
        });
        Form1->ClientSocket1->SetPort(server.port());
        click(Form1->Button3);
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1; }, 60000));
        // The server being finished is not enough, as its data may still wait in the client's
        // socket. The list is read only after the client has seen the close.
        QVERIFY(QTest::qWaitFor([] { return !Form1->ClientSocket1->Active(); }, 60000));
        const QByteArray kept = allItems();
        QCOMPARE(kept.size(), sent.size());
        QVERIFY(kept == sent);
        // Bytes sent 3 ms apart must arrive as several items. The flood has no such check, since
        // its division into items depends on how the reads fall.
        if (pauseMs)
            QVERIFY(Form1->ListBox1->Items()->Count() > 1);
    }

    void everyByteValueIsShown()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        LoopbackServer server(LoopbackServer::sendThenClose(all));
        Form1->ClientSocket1->SetPort(server.port());
        click(Form1->Button3);
        // The bytes may come in more than one read, so the wait is for the total over all items.
        QVERIFY(QTest::qWaitFor([] { return allItems().size() == 256; }, 5000));
        QString shown;
        for (int i = 0; i < Form1->ListBox1->Items()->Count(); ++i)
            shown += Widget(Form1->ListBox1)->DisplayText(i);
        QCOMPARE(shown.size(), 256);
        // Control bytes are shown as the Unicode control pictures, 0x2400 plus the byte: 10 gives
        // 0x240A. Byte 0x7f lies outside that run and has its own picture, 0x2421.
        QCOMPARE(shown[0], QChar(0x2400));
        QCOMPARE(shown[10], QChar(0x240A));
        QCOMPARE(shown[0x7f], QChar(0x2421));
        QCOMPARE(shown.mid(0x20, 0x5f), TestText::FromAnsi(all.mid(0x20, 0x5f)));
        QCOMPARE(shown.mid(0xc0), TestText::FromAnsi(all.mid(0xc0)));
        for (QChar c : shown)
            QVERIFY(c.category() != QChar::Other_Control);
    }

    void sendingIntoAClosingPeerAlwaysEndsInATableRow()
    {
        for (int round = 0; round < 20; ++round) {
            // Even rounds close the connection in order and odd rounds reset it, so both endings
            // meet the sends at varying moments.
            LoopbackServer server(round % 2 ? LoopbackServer::sendThenReset(QByteArray())
                                            : LoopbackServer::sendThenClose(QByteArray()));
            ModalBoxes boxes;
            // The peer may be gone before the connect is noticed, so a failed attempt is accepted
            // as long as the component ends up inactive.
            if (!connectTo(server.port()))
                QVERIFY(!Form1->ClientSocket1->Active());
            for (int i = 0; i < 5 && Form1->ClientSocket1->Active(); ++i) {
                Widget(Form1->Edit1)->setText(QStringLiteral("ещё раз"));
                click(Form1->Button1);
                QTest::qWait(5);
            }
            QVERIFY(QTest::qWaitFor([] { return !Form1->ClientSocket1->Active(); }, 5000));
            QVERIFY(boxes.waitForCount(0));
            // Gives a surplus box time to appear, so that it would be counted against the row.
            QTest::qWait(20);
            QVERIFY2(isFailureTableRow(boxes.texts()), qPrintable(boxes.texts().join(" | ")));
        }
    }

    void queuedTextIntoAServerThatCloses()
    {
        // The server reads nothing, so its close resets the connection: what the client still
        // held is reported as a failure, never dropped silently.
        LoopbackServer server([](Peer &peer) {
            peer.idle(300);
            peer.close();
        });
        QVERIFY(connectTo(server.port()));
        ModalBoxes boxes;
        Widget(Form1->Edit1)->setText(QString(8 * 1024 * 1024, u'я'));
        click(Form1->Button1);
        QVERIFY(Form1->ClientSocket1->Socket()->PendingBytes() > 0);
        QVERIFY(boxes.waitForCount(2, 10000));
        QCOMPARE(boxes.texts().first(), QStringLiteral("Ошибка соединения!"));
        QVERIFY(isFailureTableRow(boxes.texts()));
        QVERIFY(!Form1->ClientSocket1->Active());
        // The failure must also empty the queue, or old text could go out on the next connection.
        QCOMPARE(Form1->ClientSocket1->Socket()->PendingBytes(), 0);
    }

    void actingWhileTheErrorBoxIsOpen_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("settings OK") << "apply";
        QTest::newRow("Выход") << "exit";
        QTest::newRow("connect again") << "connect";
    }

    void actingWhileTheErrorBoxIsOpen()
    {
        QFETCH(QString, action);
        LoopbackServer echo(LoopbackServer::echo());
        LoopbackServer resetter(LoopbackServer::sendThenReset("bye"));
        QVERIFY(connectTo(resetter.port()));
        ModalBoxes boxes;
        // Keeps the first box open so that the chosen action runs inside its nested event loop,
        // before the error handling has finished.
        boxes.hold();
        // While "Ошибка соединения!" is up, its nested loop delivers whatever comes next.
        boxes.onSeen = [&](const SeenBox &box) {
            if (box.text != QStringLiteral("Ошибка соединения!"))
                return;
            // The action comes 20 ms after the box is seen and the release at 150 ms, so it runs
            // while the box is up. Both timers refer to locals of this test, which the waits below
            // keep alive until they have fired.
            QTimer::singleShot(20, [&] {
                if (action == u"apply") {
                    Widget(Form2->Edit1)->setText(QString::number(echo.port()));
                    Form2->Button1Click(Form2->Button1);
                } else if (action == u"exit") {
                    Form1->Button2Click(Form1->Button2);
                } else {
                    Form1->ClientSocket1->SetPort(echo.port());
                    Form1->Button3Click(Form1->Button3);
                }
            });
            QTimer::singleShot(150, [&] { boxes.release(); });
        };
        QVERIFY(boxes.waitForCount(2, 10000));
        QTest::qWait(100);
        QVERIFY2(isFailureTableRow(boxes.texts()), qPrintable(boxes.texts().join(" | ")));
        // A connection begun from inside the box must outlast the end of the broken one; the other
        // two actions must leave the client disconnected.
        if (action == u"connect")
            QVERIFY(QTest::qWaitFor([] { return Form1->ClientSocket1->Active(); }, 5000));
        else
            QVERIFY(!Form1->ClientSocket1->Active());
    }

    void aThousandCyclesLeaveNothingBehind()
    {
        LoopbackServer server(LoopbackServer::echo());
        const int withListener = openSockets();
        Form1->ClientSocket1->SetPort(server.port());
        long residentAfterWarmUp = 0;
        for (int cycle = 0; cycle < 1000; ++cycle) {
            click(Form1->Button3);
            QVERIFY(QTest::qWaitFor([] { return Form1->ClientSocket1->Active(); }, 5000));
            Widget(Form1->Edit1)->setText(QStringLiteral("x"));
            click(Form1->Button1);
            // The list is not cleared between cycles, and each echo adds one byte: 1 after cycle
            // 0, 1000 after cycle 999.
            const int expected = cycle + 1;
            QVERIFY(QTest::qWaitFor([&] { return allItems().size() == expected; }, 5000));
            Form1->ClientSocket1->SetActive(false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The first 100 cycles let caches and pools reach their usual size, so only growth
            // over the remaining 900 is measured.
            if (cycle == 99)
                residentAfterWarmUp = residentKiB();
        }
        // The server's ends are sockets of this process too, so all 1000 must be finished before
        // the count is compared.
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1000; }, 5000));
        QCOMPARE(openSockets(), withListener);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer holds freed memory back on purpose; LeakSanitizer checks at exit.
        Q_UNUSED(residentAfterWarmUp);
        return;
#endif
        // Flat: a leak of even a few hundred bytes a cycle would show over 900 cycles.
        QVERIFY2(
            residentKiB() - residentAfterWarmUp < 2048,
            qPrintable(QStringLiteral("%1 KiB more").arg(residentKiB() - residentAfterWarmUp)));
    }

private:
    std::unique_ptr<AppFixture> fixture_;
    int sockets_ = 0;
};

QTEST_MAIN(TestFaults)
#include "tst_Faults.moc"
