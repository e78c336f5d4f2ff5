#include "AppFixture.h"
#include "FaultInjector.h"
#include "LoopbackServer.h"
#include "ModalBoxes.h"
#include "TestSockets.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <string>

namespace {

// Waits for a state that a failed call may well prevent; says whether it came.
template <class Condition> bool settle(Condition condition)
{
    return QTest::qWaitFor(condition, 1000);
}

// One main path of the client, from "Подключиться к серверу" to "Выход", whatever fails on the
// way: every wait gives up quietly, since a failed call may end the path early. Returns whether
// the path went through: connected, and the echo or the server's words in the list (and, when
// the server closes, the connection ended).
bool scenario(const QString &name, quint16 port)
{
    Form1->ClientSocket1->SetPort(port);
    if (name == u"by host")
        Form1->ClientSocket1->SetHost("localhost");
    click(Form1->Button3);
    const bool connected = settle([] { return Form1->ClientSocket1->Active(); });
    bool answered = false;
    if (name == u"server closes") {
        answered = settle([] {
            return !Form1->ClientSocket1->Active() && Form1->ListBox1->Items()->Count() > 0;
        });
    } else {
        Widget(Form1->Edit1)->setText(QStringLiteral("ping"));
        click(Form1->Button1);
        answered = settle([] { return Form1->ListBox1->Items()->Count() > 0; });
    }
    QTest::qWait(20);
    click(Form1->Button2);
    return connected && answered;
}

// The boxes failing a call must show, as patterns: one of the rows. No row: the failure is one
// the client can do without, so no box comes and the path goes through.
using Rows = QList<QStringList>;

std::map<std::string, Rows> expectedBoxes()
{
    const TestSockets::Codes &e = TestSockets::Errors();
    const auto code = [](int value) { return QStringLiteral("\\(%1\\)").arg(value); };
    const QString broken = QStringLiteral("^Ошибка соединения!$");
    const auto callError = [&](int value, const char *api) {
        return QStringLiteral("^Windows socket error: .* %1, on API '%2'$")
            .arg(code(value), QLatin1String(api));
    };
    const auto asyncError = [](int value) {
        return QStringLiteral("^Asynchronous socket error %1\\.$").arg(value);
    };
    return {
        {"socket", {{QStringLiteral("^Can't create new socket\\.$")}}},
        {"connect", {{callError(e.connectFailed, "connect")}}},
        {"lookup", {{callError(e.lookupFailed, "WSAASyncGetHostByName")}}},
        {"SO_ERROR", {{broken, asyncError(e.refused)}}},
        {"send", {{broken, callError(e.sendFailed, "send")}, {broken, asyncError(e.sendFailed)}}},
        {"recv", {{broken, callError(e.recvFailed, "recv")}, {broken, asyncError(e.recvFailed)}}},
        {"FIONREAD", {}},
        {"poll", {}},
        {"setsockopt", {}},
        {"shutdown", {}},
        {"close", {}},
        // A run that makes fewer calls than the counting run (a question asked once less when
        // the answer comes sooner, as it may under load) fails none: it goes through as a plain
        // run does.
        {"", {}},
    };
}

bool matchesRow(const QStringList &boxes, const QStringList &row)
{
    if (boxes.size() != row.size())
        return false;
    for (qsizetype i = 0; i < row.size(); ++i)
        if (!QRegularExpression(row[i]).match(boxes[i]).hasMatch())
            return false;
    return true;
}

} // namespace

// Runs each main path once to count the system calls it makes, then once for every call k,
// failing call k. What each run must show is keyed by the call that failed: the boxes of its
// row, or, for a call the client can do without, none and the path complete. Every run ends
// with the connection closed and no descriptor left open (and, in the sanitizer build, no leak
// or undefined behaviour).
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
            QVERIFY(scenario(name, server.port()));
            calls = counting.calls();
            QVERIFY(boxes.seen().isEmpty());
            fixture_->stop();
        }
        QVERIFY(calls >= 5);
        // The server's own ends of earlier connections count too: let them close first.
        const auto serverSettled = [&] { return server.finished() == server.accepted(); };
        QVERIFY(QTest::qWaitFor(serverSettled, 5000));
        const int sockets = openSockets();
        const auto table = expectedBoxes();
        for (int k = 1; k <= calls; ++k) {
            FaultInjector faults(k);
            fixture_->start();
            ModalBoxes boxes;
            const bool wentThrough = scenario(name, server.port());
            const auto expected = table.find(faults.failedCall());
            QVERIFY2(expected != table.end(), faults.failedCall().c_str());
            const Rows &rows = expected->second;
            if (!rows.isEmpty())
                boxes.waitForCount(int(rows.front().size()));
            const QString what =
                QStringLiteral("failing call %1 (%2): %3")
                    .arg(k)
                    .arg(QString::fromStdString(faults.failedCall()), boxes.texts().join(" | "));
            if (rows.isEmpty()) {
                QVERIFY2(boxes.texts().isEmpty(), qPrintable(what));
                QVERIFY2(wentThrough, qPrintable(what));
            } else {
                QVERIFY2(std::any_of(rows.begin(), rows.end(),
                                     [&](const QStringList &row) {
                                         return matchesRow(boxes.texts(), row);
                                     }),
                         qPrintable(what));
            }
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
