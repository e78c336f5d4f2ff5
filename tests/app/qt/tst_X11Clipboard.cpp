#include "AppFixture.h"
#include "LoopbackServer.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <functional>

// The list's copy on a real X server, read back by another client of the same display as a
// pasting program reads it (xclip), and the menu opened by the X server's own pointer and keys
// (xdotool). Run on a private Xvfb by run-on-xvfb.sh.

namespace {

// The clipboard as another client of the display reads it: UTF-8 text.
QByteArray pasted()
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-target", "UTF8_STRING"});
    // The program owns the selection, so its event loop must run while xclip asks.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 30000))
        xclip.kill();
    return xclip.readAllStandardOutput();
}

void xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start("xdotool", arguments);
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000))
        tool.kill();
}

ListView &list()
{
    return *Widget(Form1->ListBox1);
}

// The middle of row `row` of the list, in the root window's (the X server's) coordinates.
QPoint rowOnScreen(int row)
{
    const QRect item = list().ItemRect(row);
    return list().viewport()->mapToGlobal(item.center());
}

QMenu *shownMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Hands each menu that opens to `look` until `bound` passes; a menu opened by the X server's
// input runs its own event loop inside whatever the test was waiting for, so it is looked at
// from a timer. Returns the number of menus seen.
class MenuWatch
{
public:
    explicit MenuWatch(std::function<void(QMenu *)> look) : look_(std::move(look))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QMenu *menu = shownMenu();
            if (menu && menu != last_) {
                last_ = menu;
                ++seen_;
                look_(menu);
            }
            if (!menu)
                last_ = nullptr;
        });
        poll_.start(5);
    }
    int Seen() const { return seen_; }

private:
    std::function<void(QMenu *)> look_;
    QTimer poll_;
    QMenu *last_ = nullptr;
    int seen_ = 0;
};

// Types a letter into the open menu as the Russian layout does.
void typeInto(QMenu *menu, const QString &letter)
{
    QTest::sendKeyEvent(QTest::Click, menu, Qt::Key(letter.toUpper()[0].unicode()), letter,
                        Qt::NoModifier);
}

QStringList captions(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

const QByteArray greeting = TestText::ToAnsi(QStringLiteral("Привет, мир\r\n"));
const QByteArray withZero("a\0b\tc", 5);

} // namespace

class TestX11Clipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "run on an X server (run-on-xvfb.sh)");
        fixture_ = std::make_unique<AppFixture>();
    }
    void init()
    {
        fixture_->start();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(Form1)));
    }
    void cleanup() { fixture_->stop(); }

    // Two replies, two items: the first, then the second once the client has said it has it.
    void whatTheServerSentIsPastedElsewhere()
    {
        LoopbackServer server([](Peer &peer) {
            peer.send(greeting);
            peer.read(1);
            peer.send(withZero);
            peer.idle(20000);
        });
        QVERIFY(connectTo(server.port()));
        QVERIFY(QTest::qWaitFor([] { return Form1->ListBox1->Items()->Count() == 1; }, 5000));
        Widget(Form1->Edit1)->setText("1");
        click(Form1->Button1);
        QVERIFY(QTest::qWaitFor([] { return Form1->ListBox1->Items()->Count() == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([] { return !list().ItemRect(1).isEmpty(); }));

        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().ItemRect(0).center());
        QTest::keyClick(&list(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(pasted(), QByteArray("Привет, мир\r\n"));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().ItemRect(1).center());
        QTest::keyClick(&list(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(pasted(), QByteArray("a␀b\tc"));

        // The X server's right button on the first row: it is selected, the menu opens.
        QStringList entries;
        int selected = -1;
        MenuWatch watch([&](QMenu *menu) {
            entries = captions(menu);
            selected = Form1->ListBox1->ItemIndex();
            typeInto(menu, "в");
        });
        const QPoint first = rowOnScreen(0);
        xdotool(
            {"mousemove", QString::number(first.x()), QString::number(first.y()), "click", "3"});
        QVERIFY(QTest::qWaitFor([&] { return watch.Seen() == 1 && !shownMenu(); }, 5000));
        QCOMPARE(selected, 0);
        QCOMPARE(entries, QStringList({"&Копировать", "Копировать &всё"}));
        QCOMPARE(pasted(), QByteArray("Привет, мир\r\na␀b\tc"));
    }

    // The X server turns the menu key into a request for a menu of its own: one menu opens.
    void theMenuKeyOpensOneMenu()
    {
        Form1->ListBox1->Items()->Add(greeting.toStdString());
        Widget(Form1)->activateWindow();
        QVERIFY(waitActive(Form1));
        list().setFocus();
        list().SetItemIndex(0);
        MenuWatch watch([](QMenu *menu) { QTest::keyClick(menu, Qt::Key_Escape); });
        xdotool({"key", "Menu"});
        QVERIFY(QTest::qWaitFor([&] { return watch.Seen() == 1 && !shownMenu(); }, 5000));
        QTest::qWait(300);
        QCOMPARE(watch.Seen(), 1);
    }

    // 24 MiB of Cyrillic and control bytes become 40 MiB of UTF-8, far beyond what one X
    // request carries: the program serves it in pieces (INCR) and every character arrives.
    void aLargeCopyArrivesWhole()
    {
        const QByteArray chunk = TestText::ToAnsi(QStringLiteral("Жж")) + QByteArray("\0\r\n-", 4);
        const int items = 4096;
        const QByteArray item = chunk.repeated(1024);
        for (int i = 0; i < items; ++i)
            Form1->ListBox1->Items()->Add(item.toStdString());
        QByteArray expected = QByteArray("Жж␀\r\n-").repeated(1024 * items);
        Widget(Form1->ListBox1)->Copy(ListCopy::Command::All);
        const QByteArray got = pasted();
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

private:
    std::unique_ptr<AppFixture> fixture_;
};

QTEST_MAIN(TestX11Clipboard)
#include "tst_X11Clipboard.moc"
