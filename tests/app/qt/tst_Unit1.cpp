/*
 * Drives the client window, Form1, under Qt Test: its layout, keyboard handling, exit, sending,
 * receiving and error boxes. Tests click and type on the widgets, then read the outcome from the
 * controls, from ClientSocket1 or from the boxes that ModalBoxes records. The far end is a
 * LoopbackServer whose script runs alongside the test, so its effects are awaited with qWaitFor,
 * and a shared buffer is read under a lock or after the script has finished. SystemCallFaults and
 * FakeResolver stand in for system calls and name lookup where a failure has to be forced.
 */
#include "AppFixture.h"
#include "CodePage.h"
#include "FakeResolver.h"
#include "LoopbackServer.h"
#include "ModalBoxes.h"
#include "SystemCallFaults.h"

#include <QAccessible>
#include <QMenu>
#include <QScreen>
#include <cerrno>
#include <netdb.h>
#include <thread>

namespace {

// The C library's own texts for the codes the fault rows use, written out so that the
// expectations do not come from the component's message function.
QString sysError(int code)
{
    switch (code) {
    case EPIPE:
        return QStringLiteral("Broken pipe");
    case ECONNRESET:
        return QStringLiteral("Connection reset by peer");
    case ENETUNREACH:
        return QStringLiteral("Network is unreachable");
    case EAGAIN:
        return QStringLiteral("Resource temporarily unavailable");
    }
    // A code without a case above yields a text that cannot equal a real message, so a new row
    // that forgets its case fails and names the number.
    return QStringLiteral("unexpected code %1").arg(code);
}

// Turns a UTF-8 literal of this source into the single-byte form that travels on the wire. The ten
// letters of "здравствуй" are 20 bytes in UTF-8 and 10 bytes here.
QByteArray cp1251(const char *utf8)
{
    return TestText::ToAnsi(QString::fromUtf8(utf8));
}

// Sets the target on the component directly, without the settings window. The host defaults to
// empty so that the address decides where a connect goes; call this before clicking Button3.
void aimAt(quint16 port, const char *address = "127.0.0.1", const char *host = "")
{
    Form1->ClientSocket1->SetPort(port);
    Form1->ClientSocket1->SetAddress(address);
    Form1->ClientSocket1->SetHost(host);
}

// The leading :: is needed. Inside this namespace a plain connectTo finds this overload first and
// hides the global one that takes a port.
bool connectTo(const LoopbackServer &server)
{
    return ::connectTo(server.port());
}

// The first of two boxes when a connection attempt is refused or when an open connection fails. A
// missing or malformed address, a failed lookup and a call that fails at once show their own
// message without it.
const QString connectionError = QStringLiteral("Ошибка соединения!");

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data. A QVERIFY or QCOMPARE that fails ends the current row, and cleanup() still runs.
class TestUnit1 : public QObject
{
    Q_OBJECT

private slots:
    // The fixture object is built once for the whole class, while start() and stop() surround
    // every test and every data row.
    void initTestCase() { fixture_ = std::make_unique<AppFixture>(); }
    void init() { fixture_->start(); }
    void cleanup() { fixture_->stop(); }

    void startsWithTheClientWindowAlone()
    {
        QVERIFY(Widget(Form1)->isVisible());
        QCOMPARE(Application->MainForm(), Form1);
        QVERIFY(!Widget(Form2)->isVisible());
        QCOMPARE(QString::fromStdString(Form1->Caption()), QStringLiteral("Клиент"));
        QCOMPARE(Form1->ListBox1->Items()->Count(), 0);
        QVERIFY(Form1->Edit1->Text().empty());
        QVERIFY(!Form1->ClientSocket1->Active());
        QCOMPARE(Form1->ClientSocket1->Port(), 777);
        QCOMPARE(TestText::Bytes(Form1->ClientSocket1->Address()), QByteArray("127.0.0.1"));
        QVERIFY(Form1->ClientSocket1->Host().empty());
        QCOMPARE(Form1->ClientSocket1->ClientType(), ctNonBlocking);
    }

    // The list has tab order 0 and so holds the focus at the start; keys typed before the user
    // picks a control must not end up in Edit1.
    void typingAtStartReachesTheListNotTheInputLine()
    {
        // QApplication::focusWidget() is null while no window of the program has the focus, so the
        // test waits for activation before using it.
        QVERIFY(waitActive(Form1));
        QCOMPARE(QApplication::focusWidget(), Widget(Form1->ListBox1));
        QTest::keyClicks(QApplication::focusWidget(), "hello");
        QVERIFY(Form1->Edit1->Text().empty());
    }

    void controlsStandWhereTheDefinitionPutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("tabOrder");
        QTest::addColumn<QString>("caption");
        // Tab order does not follow the position on screen: Button3 is the topmost button, at y =
        // 8, but has tab order 3, after Button1 at y = 40 and Button2 at y = 104.
        QTest::newRow("ListBox1") << "ListBox1" << QRect(8, 8, 353, 281) << 0 << "";
        QTest::newRow("Button1") << "Button1" << QRect(368, 40, 145, 25) << 1
                                 << "Послать сообщение";
        QTest::newRow("Button2") << "Button2" << QRect(368, 104, 145, 25) << 2 << "Выход";
        QTest::newRow("Button3") << "Button3" << QRect(368, 8, 145, 25) << 3
                                 << "Подключиться к серверу";
        QTest::newRow("Edit1") << "Edit1" << QRect(8, 296, 353, 21) << 4 << "";
        QTest::newRow("Button4") << "Button4" << QRect(368, 72, 145, 25) << 5 << "Настройка";
    }

    void controlsStandWhereTheDefinitionPutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, tabOrder);
        QFETCH(QString, caption);
        auto *control = Widget(Form1)->findChild<QWidget *>(name);
        // findChild returns null when no widget has that object name, so a renamed control fails
        // here before the pointer is used.
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(TabOrderOf(control), tabOrder);
        // The caption column is compared for push buttons alone; for ListBox1 and Edit1 it is an
        // empty filler.
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), caption);
            // A default or auto-default button can take an Enter pressed in another control of a
            // dialog. With both off, Enter acts on the focused button, as
            // enterPressesTheFocusedButtonOnly expects.
            QVERIFY(!button->isDefault() && !button->autoDefault());
            // The whole caption fits inside the button's frame.
            const int textWidth = button->fontMetrics().horizontalAdvance(caption);
            // The 8 pixels leave room for the frame, so a button 145 wide may hold at most 137
            // pixels of text. The measured width is printed on failure.
            QVERIFY2(textWidth + 8 <= button->width(),
                     qPrintable(QStringLiteral("%1 px of text").arg(textWidth)));
        }
    }

    // The list starts and ends with ListBox1, so its seven entries mean six presses of Tab, and
    // the last one checks that the focus wraps round.
    void tabWalksTheDefinitionsOrder()
    {
        QVERIFY(waitActive(Form1));
        const QList<QWidget *> order = {Widget(Form1->ListBox1), Widget(Form1->Button1),
                                        Widget(Form1->Button2),  Widget(Form1->Button3),
                                        Widget(Form1->Edit1),    Widget(Form1->Button4),
                                        Widget(Form1->ListBox1)};
        Widget(Form1->ListBox1)->setFocus();
        // Entry 0 is the control focused by hand above, so the comparison starts at entry 1. The
        // key goes to whichever widget has the focus, which makes one wrong step fail at once.
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    void windowIsFixedSizeWithoutMaximise()
    {
        const QSize designed = designedSize(Unit1Definition);
        // An empty size would mean that the definition gave no usable dimensions, and the
        // comparisons below would then check nothing of value.
        QVERIFY(!designed.isEmpty());
        QCOMPARE(Widget(Form1)->size(), designed);
        // Equal minimum and maximum sizes are what stop the user from resizing the window.
        QCOMPARE(Widget(Form1)->minimumSize(), designed);
        QCOMPARE(Widget(Form1)->maximumSize(), designed);
        const Qt::WindowFlags flags = Widget(Form1)->windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }

    void windowIsCentredOnTheDesktop()
    {
        // The desktop size is checked first, so a run on another virtual screen fails here with a
        // clear cause and not in the comparison of frames.
        QCOMPARE(QGuiApplication::primaryScreen()->virtualSize(), QSize(800, 800));
        QCOMPARE(Widget(Form1)->frameGeometry(), centredFrame(designedSize(Unit1Definition)));
    }

    void enterPressesTheFocusedButtonOnly_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Enter on Настройка") << "Button4" << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter on Настройка") << "Button4" << int(Qt::Key_Enter) << true;
        QTest::newRow("Space on Настройка") << "Button4" << int(Qt::Key_Space) << true;
        QTest::newRow("Enter in the input line") << "Edit1" << int(Qt::Key_Return) << false;
        QTest::newRow("Enter in the list") << "ListBox1" << int(Qt::Key_Return) << false;
    }

    void enterPressesTheFocusedButtonOnly()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, opens);
        QVERIFY(waitActive(Form1));
        auto *control = Widget(Form1)->findChild<QWidget *>(focus);
        control->setFocus();
        QCOMPARE(QApplication::focusWidget(), control);
        // Key_Return is the main Enter key and Key_Enter the one on the keypad, which arrives with
        // KeypadModifier; the modifier is added so that the simulated press matches a real one.
        QTest::keyClick(control, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // The result is read straight after the key press, without waiting, so Form2 has to be
        // shown while the key is being handled.
        QCOMPARE(Widget(Form2)->isVisible(), opens);
        if (opens)
            QVERIFY(waitActive(Form2));
    }

    void theInputLinesMenuIsInRussian()
    {
        // createStandardContextMenu hands ownership of a new menu to the caller, hence the
        // unique_ptr.
        const std::unique_ptr<QMenu> menu(Widget(Form1->Edit1)->createStandardContextMenu());
        QStringList texts;
        // Action texts carry a shortcut after a tab and an ampersand before the mnemonic letter.
        // Cutting at the tab and removing the ampersand turns "&Copy\tCtrl+C" into "Copy", so the
        // expected list holds bare words in menu order.
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0).remove(u'&');
        QCOMPARE(texts, QStringList({"Отменить действие", "Повторить действие", "Вырезать",
                                     "Копировать", "Вставить", "Удалить", "Выделить всё"}));
    }

    void theWindowsShowTheProgramsIcon()
    {
        // The window carries the sizes taskbars and switchers show; the larger ones come from
        // the installed icon theme.
        const QList<QSize> sizes = Widget(Form1)->windowIcon().availableSizes();
        QCOMPARE(sizes, QList<QSize>({{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
        QCOMPARE(Widget(Form2)->windowIcon().availableSizes(), sizes);
        for (int size : {16, 20, 256, 512}) { // drawn at its size, or from the nearest one
            const QImage picture = Widget(Form1)->windowIcon().pixmap(QSize(size, size)).toImage();
            // QIcon may return a pixmap smaller than the one asked for, so this also proves that
            // 256 and 512 are really filled although the largest size listed is 64.
            QCOMPARE(picture.size(), QSize(size, size));
            // An opaque centre and a transparent corner tell a drawn picture from a blank pixmap
            // and from one with a solid background.
            QCOMPARE(picture.pixelColor(size / 2, size / 2).alpha(), 255);
            QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        }
    }

    void theSettingsWindowAndTheBoxesHaveOwners()
    {
        click(Form1->Button4);
        QVERIFY(waitActive(Form2));
        QCOMPARE(Widget(Form2)->windowType(), Qt::Dialog);
        QCOMPARE(Widget(Form2)->windowHandle()->transientParent(), Widget(Form1)->windowHandle());
        QVERIFY(!Widget(Form1)->windowHandle()->transientParent());
        // The recorder is created after the settings window has opened and before the first
        // refusal. It keeps boxes in order of appearance, so entry 0 is from Form2 and entry 1
        // from Form1.
        ModalBoxes boxes;
        // A box belongs to the window it came from: the settings window refusing a port...
        Widget(Form2->Edit1)->setText(QStringLiteral("x"));
        click(Form2->Button1);
        // ... and the client window failing to connect ("No address specified").
        Widget(Form1)->activateWindow();
        QVERIFY(waitActive(Form1));
        Form1->ClientSocket1->SetAddress("");
        click(Form1->Button3);
        // The count is read without waiting, because both boxes come up while their click is being
        // handled.
        QCOMPARE(boxes.seen().size(), 2);
        QCOMPARE(boxes.seen()[0].owner, Widget(Form2)->windowHandle());
        QCOMPARE(boxes.seen()[1].owner, Widget(Form1)->windowHandle());
    }

    void exitEndsTheRun_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::addColumn<bool>("settingsOpen");
        QTest::newRow("Выход") << false << false;
        QTest::newRow("close box") << true << false;
        QTest::newRow("Выход, settings open") << false << true;
        QTest::newRow("close box, settings open") << true << true;
    }

    // Leaving through the button or through the close box must end the run alike, and an open
    // settings window must not keep the program going.
    void exitEndsTheRun()
    {
        QFETCH(bool, byCloseBox);
        QFETCH(bool, settingsOpen);
        if (settingsOpen)
            click(Form1->Button4);
        // The closing action is handed to run() instead of being called here, so that it happens
        // inside the application's run; the checks below are reached when that run has returned.
        fixture_->run([&] {
            if (byCloseBox)
                Widget(Form1)->close();
            else
                click(Form1->Button2);
        });
        QVERIFY(Application->Terminated());
        QVERIFY(!Widget(Form1)->isVisible());
    }

    void exitWhileConnectedClosesTheConnectionFirst()
    {
        // The script needs a buffer and a mutex to record into, but nothing reads them here; what
        // matters is that the script ends when the client closes.
        LoopbackServer server(
            LoopbackServer::record(std::make_shared<QByteArray>(), std::make_shared<std::mutex>()));
        QVERIFY(connectTo(server));
        fixture_->run([] { click(Form1->Button2); });
        QVERIFY(!Form1->ClientSocket1->Active());
        // The server's script ends when it reads the client's close.
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1; }, 5000));
    }

    // Sends "привет", an empty line and "!" over one connection and compares the exact bytes, so
    // an added terminator or a stray byte from the empty line would show.
    void sendsTheLineAsItsCodePageBytes()
    {
        auto received = std::make_shared<QByteArray>();
        auto lock = std::make_shared<std::mutex>();
        LoopbackServer server(LoopbackServer::record(received, lock));
        QVERIFY(connectTo(server));
        Widget(Form1->Edit1)->setText(QStringLiteral("привет"));
        click(Form1->Button1);
        QVERIFY(Form1->Edit1->Text().empty());
        Widget(Form1->Edit1)->setText(QString());
        click(Form1->Button1); // an empty line puts nothing on the wire
        // The mark sent after the empty line gives the test an end to wait for: six letters at one
        // byte each plus "!" make the 7 bytes awaited below.
        Widget(Form1->Edit1)->setText(QStringLiteral("!"));
        click(Form1->Button1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The server's script appends to the buffer on another thread, so even reading the
                // size needs the lock. It is released between polls, which lets the script go on
                // writing.
                std::lock_guard<std::mutex> guard(*lock);
                return received->size() >= 7;
            },
            5000));
        // Seven bytes may be there before a surplus one arrives. The short wait lets that one in,
        // and the exact comparison then catches it.
        QTest::qWait(50);
        std::lock_guard<std::mutex> guard(*lock);
        QCOMPARE(received->toHex(' '), QByteArray("ef f0 e8 e2 e5 f2 21"));
    }

    // There is no server in this test. The text has to stay in the input line, since clearing it
    // is how the program shows that a line was taken for sending.
    void sendWhileNotConnectedKeepsTheLine()
    {
        Widget(Form1->Edit1)->setText(QStringLiteral("не потеряется"));
        click(Form1->Button1);
        QCOMPARE(Widget(Form1->Edit1)->text(), QStringLiteral("не потеряется"));
    }

    void connectWhileConnectedDoesNothing()
    {
        LoopbackServer server(LoopbackServer::echo());
        QVERIFY(connectTo(server));
        ModalBoxes boxes;
        click(Form1->Button3);
        click(Form1->Button3);
        // A second connection would reach the server a little later than the click, so the test
        // allows it time before checking that the count is still 1.
        QTest::qWait(100);
        QCOMPARE(server.accepted(), 1);
        QVERIFY(boxes.seen().isEmpty());
        QVERIFY(Form1->ClientSocket1->Active());
    }

    void receivedChunksBecomeItems_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << cp1251("здравствуй") << QStringLiteral("здравствуй");
        // A line break does not split a chunk into two items. The list draws the two control
        // characters as visible symbols, while the item keeps the bytes 0d 0a.
        QTest::newRow("line break") << QByteArray("a\r\nb") << QStringLiteral("a␍␊b");
        // The length 3 is given because a QByteArray made from a plain C string stops at the first
        // zero byte and would hold "x" alone.
        QTest::newRow("zero byte") << QByteArray("x\0y", 3) << QStringLiteral("x␀y");
        QTest::newRow("markup") << QByteArray("<b>x</b>") << QStringLiteral("<b>x</b>");
    }

    void receivedChunksBecomeItems()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        // The script takes its own copy of the reply since it runs apart from the test. Idling
        // afterwards keeps the connection open, so a close by the server plays no part in the
        // result.
        LoopbackServer server([reply](Peer &peer) {
            peer.send(reply);
            peer.idle(5000);
        });
        QVERIFY(connectTo(server));
        QVERIFY(QTest::qWaitFor([] { return Form1->ListBox1->Items()->Count() > 0; }, 5000));
        // Time for an unwanted second item to appear before the count is compared with 1.
        QTest::qWait(50);
        QCOMPARE(allItems(), reply);
        QCOMPARE(Form1->ListBox1->Items()->Count(), 1);
        // The stored item and the drawn text differ on purpose: allItems() gave back the raw
        // bytes, while this is what the user sees.
        QCOMPARE(Widget(Form1->ListBox1)->DisplayText(0), shown);
        QCOMPARE(Form1->ListBox1->ItemIndex(), -1); // nothing is selected for the user
    }

    // Fifty numbered lines are sent back to back, so a lost, repeated or swapped piece changes the
    // joined text.
    void echoedLinesArriveWhole()
    {
        LoopbackServer server(LoopbackServer::echo());
        QVERIFY(connectTo(server));
        QByteArray sent;
        for (int i = 0; i < 50; ++i) {
            const QString line = QStringLiteral("строка %1;").arg(i);
            Widget(Form1->Edit1)->setText(line);
            click(Form1->Button1);
            sent += TestText::ToAnsi(line);
        }
        // TCP keeps no message boundaries: several lines may come back as one item, or one line in
        // two. The test therefore compares the joined bytes and not the number of items.
        QVERIFY(QTest::qWaitFor([&] { return allItems().size() >= sent.size(); }, 5000));
        QCOMPARE(allItems(), sent);
    }

    void theServersLastWordsAreShown_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("close") << false << QStringList();
        QTest::newRow("reset")
            << true
            << QStringList{connectionError,
                           QStringLiteral("Asynchronous socket error %1.").arg(ECONNRESET)};
    }

    // The server's final bytes must reach the list whether it closes in order or resets the
    // connection; an orderly close shows no box, a reset shows two.
    void theServersLastWordsAreShown()
    {
        QFETCH(bool, reset);
        QFETCH(QStringList, boxes);
        const QByteArray words = cp1251("до свидания");
        LoopbackServer server(reset ? LoopbackServer::sendThenReset(words)
                                    : LoopbackServer::sendThenClose(words));
        ModalBoxes seen;
        // Holds -1 until a box appears. The callback stores the item count for the first box
        // alone, so later boxes cannot overwrite it.
        int itemsWhenFirstBoxShown = -1;
        seen.onSeen = [&](const SeenBox &) {
            if (itemsWhenFirstBoxShown < 0)
                itemsWhenFirstBoxShown = Form1->ListBox1->Items()->Count();
        };
        aimAt(server.port());
        click(Form1->Button3);
        // The order of the two waits matters. Active() is also false before the connection is
        // made, so waiting for it first could succeed at once; a finished script proves that the
        // connection took place.
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1; }, 5000));
        QVERIFY(QTest::qWaitFor([] { return !Form1->ClientSocket1->Active(); }, 5000));
        QVERIFY(seen.waitForCount(int(boxes.size())));
        QTest::qWait(50);
        QCOMPARE(seen.texts(), boxes);
        QCOMPARE(allItems(), words);
        // The one item has to be in the list already when the first box comes up, so the text
        // received is not held back behind the error.
        if (reset)
            QCOMPARE(itemsWhenFirstBoxShown, 1);
        // A fresh connect works after the server went away.
        LoopbackServer next(LoopbackServer::echo());
        QVERIFY(connectTo(next));
    }

    void failuresShowTheirBoxes_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("boxes");
        const int refused = LoopbackServer::closedPort();
        QTest::newRow("refused")
            << ""
            << "127.0.0.1" << refused
            << QStringList{connectionError,
                           QStringLiteral("Asynchronous socket error %1.").arg(ECONNREFUSED)};
        QTest::newRow("no address")
            << ""
            << "" << 777 << QStringList{QStringLiteral("No address specified.")};
        QTest::newRow("not an IPv4 address")
            << ""
            << "localhost" << 777
            << QStringList{QStringLiteral("'localhost' is not a valid IPv4 address.")};
        // Lookups here are answered by a fake resolver: "no-such-host.invalid" is unknown,
        // "offline.example" meets a resolver that cannot reach any name server.
        QTest::newRow("unknown host")
            << "no-such-host.invalid"
            << "127.0.0.1" << 777
            << QStringList{QStringLiteral(
                   "Windows socket error: Name or service not known (-2), on API 'ASync Lookup'")};
        QTest::newRow("offline") << "offline.example"
                                 << "127.0.0.1" << 777
                                 << QStringList{QStringLiteral(
                                        "Windows socket error: Temporary failure in name "
                                        "resolution (-3), on API 'ASync Lookup'")};
    }

    void failuresShowTheirBoxes()
    {
        QFETCH(QString, host);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QStringList, boxes);
        LookupAnswer offline;
        offline.error = EAI_AGAIN;
        // Just the offline name is registered. The row with the unknown host relies on the
        // resolver reporting a name outside this table as not found.
        FakeResolver resolver({{"offline.example", offline}});
        ModalBoxes seen;
        // The temporary byte arrays live until the end of this statement, so both pointers stay
        // valid for the whole call.
        aimAt(quint16(port), address.toLatin1().constData(), host.toLatin1().constData());
        click(Form1->Button3);
        QVERIFY(seen.waitForCount(int(boxes.size())));
        // Leaves time for a box too many, which the exact comparison of the texts would then
        // report.
        QTest::qWait(50);
        QCOMPARE(seen.texts(), boxes);
        QVERIFY(!Form1->ClientSocket1->Active());
        // Each box is the simple one or the error display, as plain text with one "OK".
        for (int i = 0; i < seen.seen().size(); ++i) {
            const SeenBox &box = seen.seen()[i];
            QCOMPARE(box.title, QString::fromStdString(Application->Title()));
            QCOMPARE(box.buttons, QStringList{"OK"});
            QCOMPARE(box.format, Qt::PlainText);
            QCOMPARE(box.icon,
                     box.text == connectionError ? QMessageBox::NoIcon : QMessageBox::Critical);
        }
        // From the inactive state a new attempt always works.
        LoopbackServer server(LoopbackServer::echo());
        QVERIFY(connectTo(server));
    }

    void failedCallsShowTheirBoxes_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("lineKept");
        // With EPIPE, 32 on Linux, the second text reads "Windows socket error: Broken pipe (32),
        // on API 'send'". The line was not sent, so it stays in Edit1.
        QTest::newRow("send") << "send"
                              << QStringList{connectionError,
                                             QStringLiteral("Windows socket error: %1 (%2), on "
                                                            "API 'send'")
                                                 .arg(sysError(EPIPE))
                                                 .arg(EPIPE)}
                              << true;
        // Here the send itself succeeds and clears Edit1. The error comes afterwards, when the
        // client reads the echo of the line.
        QTest::newRow("recv") << "recv"
                              << QStringList{connectionError,
                                             QStringLiteral("Windows socket error: %1 (%2), on "
                                                            "API 'recv'")
                                                 .arg(sysError(ECONNRESET))
                                                 .arg(ECONNRESET)}
                              << false;
    }

    void failedCallsShowTheirBoxes()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, boxes);
        QFETCH(bool, lineKept);
        LoopbackServer server(LoopbackServer::echo());
        QVERIFY(connectTo(server));
        // The faults are put in place after the connection is up, so the connect uses the real
        // calls and just the exchange that follows fails.
        SystemCallFaults faults;
        if (call == u"send")
            faults.calls().send = [](NativeSocket, const char *, size_t) -> std::ptrdiff_t {
                errno = EPIPE;
                return -1;
            };
        else
            faults.calls().recv = [](NativeSocket socket, char *buffer, size_t length,
                                     int flags) -> std::ptrdiff_t {
                // Calls that merely peek at the data still go to the real function. The failure
                // thus hits the read that would take the echoed bytes out of the socket.
                if (flags & SocketApi::Peek)
                    return SocketApi::System().recv(socket, buffer, length, flags);
                errno = ECONNRESET;
                return -1;
            };
        ModalBoxes seen;
        Widget(Form1->Edit1)->setText(QStringLiteral("ping"));
        click(Form1->Button1);
        QVERIFY(seen.waitForCount(int(boxes.size())));
        QCOMPARE(seen.texts(), boxes);
        QCOMPARE(Widget(Form1->Edit1)->text(), lineKept ? QStringLiteral("ping") : QString());
        QCOMPARE(Form1->ListBox1->Items()->Count(), 0);
        QVERIFY(!Form1->ClientSocket1->Active());
    }

    void callsThatFailAtOnceShowOneBox_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("box");
        // Builds the expected text for a code and a call: failed(ENETUNREACH, "connect") gives
        // "Windows socket error: Network is unreachable (101), on API 'connect'" on Linux.
        const auto failed = [](int code, const char *api) {
            return QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
                .arg(sysError(code), QString::number(code), QString::fromLatin1(api));
        };
        QTest::newRow("no socket") << "socket"
                                   << ""
                                   << "Can't create new socket.";
        QTest::newRow("connect") << "connect"
                                 << "" << failed(ENETUNREACH, "connect");
        // The lookup of the host succeeds first, so the same connect error is raised from a later
        // step and must still give one box with the same text.
        QTest::newRow("connect after the lookup") << "connect"
                                                  << "localhost" << failed(ENETUNREACH, "connect");
        QTest::newRow("lookup cannot start")
            << "lookup"
            << "localhost" << failed(EAGAIN, "WSAASyncGetHostByName");
    }

    void callsThatFailAtOnceShowOneBox()
    {
        QFETCH(QString, call);
        QFETCH(QString, host);
        QFETCH(QString, box);
        // A working server is listening, so a failure to connect can come only from the fault
        // installed below.
        LoopbackServer server(LoopbackServer::echo());
        SystemCallFaults faults;
        if (call == u"socket")
            faults.calls().socket = [] {
                // The error code is set as the real call would set it, although the expected
                // message for this row does not mention it.
                errno = EMFILE;
                return InvalidSocket;
            };
        else if (call == u"connect")
            faults.calls().connect = [](NativeSocket, std::uint32_t, std::uint16_t) {
                errno = ENETUNREACH;
                return -1;
            };
        else
            faults.resolver().lookup = [](const std::string &, LookupDone) { return EAGAIN; };
        aimAt(server.port(), "127.0.0.1", host.toLatin1().constData());
        ModalBoxes seen;
        click(Form1->Button3);
        QVERIFY(seen.waitForCount(1));
        QTest::qWait(50);
        QCOMPARE(seen.texts(), QStringList{box});
        QVERIFY(!Form1->ClientSocket1->Active());
        // A handle of -1 shows that the failed attempt left no socket behind in the component,
        // also in the rows where one had been created.
        QCOMPARE(Form1->ClientSocket1->Socket()->SocketHandle(), -1);
    }

    void aFullListRefusesTheItemAndTheConnectionStays()
    {
        LoopbackServer server([](Peer &peer) {
            peer.send("first");
            // The pause keeps the two words in separate chunks. Arriving together they would form
            // one item, and the limit of 1 would never be exceeded.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peer.send("second");
            peer.idle(5000);
        });
        // Set before connecting, because the first chunk can arrive as soon as the connection is
        // up.
        Form1->ListBox1->SetItemLimit(1);
        ModalBoxes boxes;
        QVERIFY(connectTo(server));
        QVERIFY(boxes.waitForCount(1));
        QCOMPARE(boxes.texts(), QStringList{"Unable to insert a line."});
        QCOMPARE(allItems(), QByteArray("first"));
        // The second chunk is lost to the list, but a full list is not a socket failure and must
        // not close the connection.
        QVERIFY(Form1->ClientSocket1->Active());
    }

    void aLongLineReachesAServerThatReadsLate()
    {
        // Letters and digits both take one byte in the code page, so this figure is the length of
        // the line in characters and also the number of bytes expected.
        const qsizetype size = 8 * 1024 * 1024;
        auto received = std::make_shared<QByteArray>();
        LoopbackServer server([received, size](Peer &peer) {
            peer.idle(300); // not reading: the client's kernel buffers fill up
            *received = peer.read(size, 20000);
        });
        QVERIFY(connectTo(server));
        QString line(size, QChar(u'ж'));
        // Puts a digit at the start of every 4096-character block: index 0 gets 0, 4096 gets 1 and
        // 40960 gets 0 again. In a line of equal letters a dropped or repeated block would
        // otherwise change nothing but the length.
        for (qsizetype i = 0; i < size; i += 4096)
            line[i] = QChar(u'0' + char(i / 4096 % 10));
        Widget(Form1->Edit1)->setText(line);
        click(Form1->Button1);
        // The input line is cleared at once, while the server is still idle, so the client has to
        // keep the unsent rest itself and write it as the socket drains.
        QVERIFY(Form1->Edit1->Text().empty());
        // The buffer has no mutex in this test; it may be read after this wait because the script
        // that fills it has ended. The limit exceeds the script's own 300 ms plus 20 s.
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1; }, 30000));
        // Comparing the lengths first makes a cut-off transfer report how many bytes arrived.
        QCOMPARE(received->size(), size);
        QVERIFY(*received == TestText::ToAnsi(line));
    }

private:
    std::unique_ptr<AppFixture> fixture_;
};

// Generates main(). The moc output is included after it because the class with Q_OBJECT is defined
// in this source and not in a header.
QTEST_MAIN(TestUnit1)
#include "tst_Unit1.moc"
