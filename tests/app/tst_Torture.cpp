#include "AppFixture.h"
#include "FaultChecks.h"
#include "FaultInjector.h"
#include "LoopbackServer.h"
#include "ModalBoxes.h"

namespace {

// Waits for a state that a failed call may well prevent.
template <class Condition> void settle(Condition condition)
{
    if (!QTest::qWaitFor(condition, 1000))
        return;
}

// One main path of the client, from "Подключиться к серверу" to "Выход", whatever fails on the
// way: every wait gives up quietly, since a failed call may end the path early.
void scenario(const QString &name, quint16 port)
{
    Form1->ClientSocket1->SetPort(port);
    if (name == u"by host")
        Form1->ClientSocket1->SetHost("localhost");
    click(Form1->Button3);
    settle([] { return Form1->ClientSocket1->Active(); });
    if (name == u"server closes") {
        settle([] { return !Form1->ClientSocket1->Active(); });
    } else {
        Widget(Form1->Edit1)->setText(QStringLiteral("ping"));
        click(Form1->Button1);
        settle([] { return Form1->ListBox1->Items()->Count() > 0; });
    }
    QTest::qWait(20);
    click(Form1->Button2);
}

} // namespace

// Runs each main path once to count the system calls it makes, then once for every call k,
// failing call k. Every run must end in a row of the failure table, with the connection closed
// and no descriptor left open (and, in the sanitizer build, no leak or undefined behaviour).
class TestTorture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fixture_ = std::make_unique<AppFixture>(); }

    void failingAnyCallEndsCleanly_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"by address", "by host", "server closes"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void failingAnyCallEndsCleanly()
    {
        QFETCH(QString, name);
        LoopbackServer server(name == u"server closes" ? LoopbackServer::sendThenClose("bye")
                                                       : LoopbackServer::echo());
        int calls = 0;
        {
            FaultInjector counting;
            fixture_->start();
            ModalBoxes boxes;
            scenario(name, server.port());
            calls = counting.calls();
            QVERIFY(boxes.seen().isEmpty());
            fixture_->stop();
        }
        QVERIFY(calls >= 5);
        // The server's own ends of earlier connections count too: let them close first.
        const auto serverSettled = [&] { return server.finished() == server.accepted(); };
        QVERIFY(QTest::qWaitFor(serverSettled, 5000));
        const int sockets = openSockets();
        for (int k = 1; k <= calls; ++k) {
            FaultInjector faults(k);
            fixture_->start();
            ModalBoxes boxes;
            scenario(name, server.port());
            boxes.waitForCount(0, 1000);
            const QString what = QStringLiteral("failing call %1 (%2): %3")
                                     .arg(k)
                                     .arg(faults.failedCall(), boxes.texts().join(" | "));
            QVERIFY2(isFailureTableRow(boxes.texts()), qPrintable(what));
            QVERIFY2(!Form1->ClientSocket1->Active(), qPrintable(what));
            fixture_->stop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(QTest::qWaitFor(serverSettled, 5000), qPrintable(what));
            QVERIFY2(openSockets() == sockets, qPrintable(what));
        }
    }

private:
    std::unique_ptr<AppFixture> fixture_;
};

QTEST_MAIN(TestTorture)
#include "tst_Torture.moc"
