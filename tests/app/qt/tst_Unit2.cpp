/*
 * Drives the settings window, Form2, and checks what its OK button does to the client's socket
 * component. A test usually opens the window from Form1, fills the three fields and clicks
 * Button1, then reads the port and address from ClientSocket1 or connects to a LoopbackServer to
 * see where the connection goes. The fields and the component are separate state: typing changes
 * the fields alone, and an accepted OK copies them over, closes the connection and hides the
 * window. The fixture is started and stopped around each row, so changes do not carry over.
 */
#include "AppFixture.h"
#include "LoopbackServer.h"
#include "ModalBoxes.h"

#include <QFontInfo>
#include <QScreen>

namespace {

// Opens the window the way a user does and waits until it is active, which focus checks depend on.
// A failed QVERIFY leaves this helper alone; the failure is recorded, but the calling test carries
// on.
void openSettings()
{
    click(Form1->Button4);
    QVERIFY(waitActive(Form2));
}

// Changes the texts in the window and nothing else; the component keeps its old target until
// Button1 is clicked.
void fill(const QString &port, const QString &address, const QString &host)
{
    Widget(Form2->Edit1)->setText(port);
    Widget(Form2->Edit2)->setText(address);
    Widget(Form2->Edit3)->setText(host);
}

// Connects to whatever target the component holds at the moment. Since it sets nothing itself,
// success after an OK shows that the fields were applied.
bool connects()
{
    click(Form1->Button3);
    return QTest::qWaitFor([] { return Form1->ClientSocket1->Active(); }, 5000);
}

} // namespace

class TestUnit2 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fixture_ = std::make_unique<AppFixture>(); }
    void init() { fixture_->start(); }
    void cleanup() { fixture_->stop(); }

    void opensWithItsDefinition()
    {
        openSettings();
        QVERIFY(Widget(Form2)->isVisible());
        QCOMPARE(QString::fromStdString(Form2->Caption()), QStringLiteral("Настройка"));
        const QSize designed = designedSize(Unit2Definition);
        QVERIFY(!designed.isEmpty());
        QCOMPARE(Widget(Form2)->size(), designed);
        // Equal limits make the size fixed, as for the client window, but here the minimise button
        // is missing as well.
        QCOMPARE(Widget(Form2)->minimumSize(), Widget(Form2)->maximumSize());
        const Qt::WindowFlags flags = Widget(Form2)->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(Widget(Form2->Edit1)->text(), QStringLiteral("777"));
        QCOMPARE(Widget(Form2->Edit2)->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(Widget(Form2->Edit3)->text(), QString());
        QCOMPARE(QApplication::focusWidget(), Widget(Form2->Edit1));
        QCOMPARE(QGuiApplication::primaryScreen()->virtualSize(), QSize(800, 800));
        QCOMPARE(Widget(Form2)->frameGeometry(), centredFrame(designed));
    }

    void controlsStandWhereTheDefinitionPutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("tabOrder");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("autoWidth"); // a label's, sized to its caption
        // Labels have a tab order of -1, which keeps them out of the Tab sequence; the three
        // fields and the button count from 0.
        QTest::newRow("Label1") << "Label1" << QRect(16, 8, 28, 13) << -1 << "Порт:" << 28;
        QTest::newRow("Label2") << "Label2" << QRect(16, 32, 34, 13) << -1 << "Адрес:" << 34;
        QTest::newRow("Label3") << "Label3" << QRect(16, 56, 27, 13) << -1 << "Хост:" << 27;
        QTest::newRow("Edit1") << "Edit1" << QRect(56, 8, 121, 21) << 0 << "777" << 0;
        QTest::newRow("Edit2") << "Edit2" << QRect(56, 32, 121, 21) << 1 << "127.0.0.1" << 0;
        QTest::newRow("Edit3") << "Edit3" << QRect(56, 56, 121, 21) << 2 << "" << 0;
        QTest::newRow("Button1") << "Button1" << QRect(56, 88, 75, 25) << 3 << "OK" << 0;
    }

    void controlsStandWhereTheDefinitionPutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, tabOrder);
        QFETCH(QString, caption);
        QFETCH(int, autoWidth);
        auto *control = Widget(Form2)->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(TabOrderOf(control), tabOrder);
        QString text;
        // Label, input line and button keep their text in different classes, so the cast that
        // succeeds picks where to read it from.
        if (auto *label = qobject_cast<QLabel *>(control)) {
            text = label->text();
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // A label sizes itself to its caption, here in Liberation Sans of 11 px.
            QCOMPARE(label->font().pixelSize(), 11);
            // QFontInfo describes the font really in use, not the one requested. A substitute font
            // fails here instead of as an unexplained difference in label width.
            QVERIFY(QFontInfo(label->font()).family().startsWith(u"Liberation Sans"));
            // Position and height still come from the geometry column; just the width is replaced,
            // in this row's own copy of the rectangle.
            geometry.setWidth(autoWidth);
        }
        if (auto *edit = qobject_cast<InputLine *>(control))
            text = edit->text();
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            text = button->text();
            QVERIFY(!button->isDefault() && !button->autoDefault());
        }
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(text, caption);
    }

    // The second click on Button4 meets a window that is already open. It must bring that window
    // to the front without reloading the fields, and the port stays 777 because OK was never
    // clicked.
    void openingAgainLeavesTheFieldsAlone()
    {
        openSettings();
        Widget(Form2->Edit1)->setText(QStringLiteral("12"));
        Widget(Form1)->activateWindow();
        QVERIFY(waitActive(Form1));
        openSettings();
        QCOMPARE(Widget(Form2->Edit1)->text(), QStringLiteral("12"));
        QCOMPARE(QApplication::activeWindow(), Widget(Form2));
        QCOMPARE(Form1->ClientSocket1->Port(), 777);
    }

    void aMinimisedSettingsWindowComesBackActive()
    {
        openSettings();
        Widget(Form2)->setWindowState(
            Qt::WindowMinimized); // as the user or the window manager does
        QVERIFY(Widget(Form2)->isMinimized());
        Widget(Form1)->activateWindow();
        QVERIFY(waitActive(Form1));
        click(Form1->Button4);
        QVERIFY(waitActive(Form2));
        // Being active is not enough: the window must also have left the minimised state, so that
        // the user can see it.
        QVERIFY(Widget(Form2)->isVisible());
        QVERIFY(!Widget(Form2)->isMinimized());
    }

    void enterPressesTheFocusedButtonOnly_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("applies");
        QTest::newRow("OK") << "Button1" << true;
        QTest::newRow("port field") << "Edit1" << false;
        QTest::newRow("host field") << "Edit3" << false;
    }

    void enterPressesTheFocusedButtonOnly()
    {
        QFETCH(QString, focus);
        QFETCH(bool, applies);
        openSettings();
        fill("4321", "127.0.0.1", "");
        auto *control = Widget(Form2)->findChild<QWidget *>(focus);
        control->setFocus();
        QCOMPARE(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Return);
        // The port typed differs from the initial 777, so the value found afterwards tells whether
        // the key press applied the fields.
        QCOMPARE(Form1->ClientSocket1->Port(), applies ? 4321 : 777);
        QCOMPARE(Widget(Form2)->isVisible(), !applies);
    }

    // All three values differ from the initial ones, so a single field applied by mistake would
    // show.
    void theCloseBoxAppliesNothing()
    {
        openSettings();
        fill("1234", "127.0.0.9", "somewhere");
        Widget(Form2)->close();
        QVERIFY(!Widget(Form2)->isVisible());
        QVERIFY(Widget(Form1)->isVisible());
        QCOMPARE(Form1->ClientSocket1->Port(), 777);
        QCOMPARE(TestText::Bytes(Form1->ClientSocket1->Address()), QByteArray("127.0.0.1"));
        QVERIFY(Form1->ClientSocket1->Host().empty());
        // Closing hides the window but does not discard its texts: the port that was never applied
        // is still there on the next opening.
        openSettings();
        QCOMPARE(Widget(Form2->Edit1)->text(), QStringLiteral("1234"));
    }

    void portTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");      // 0 when refused
        QTest::addColumn<QString>("error"); // what the error display shows
        const QString range = QStringLiteral("Порт должен быть от 1 до 65535.");
        const auto invalid = [](const QString &text) {
            // The refused text is quoted unchanged, blanks included, so "777 " is expected as '777
            // ' in the message.
            return QStringLiteral("'%1' is not a valid integer value.").arg(text);
        };
        QTest::newRow("plain") << "777" << 777 << "";
        QTest::newRow("leading blank") << " 777" << 777 << "";
        // Hexadecimal 309 is 3 * 256 + 0 * 16 + 9 = 777, so the rows with different prefixes all
        // have to arrive at the same port.
        QTest::newRow("$") << "$309" << 777 << "";
        QTest::newRow("0x") << "0x309" << 777 << "";
        QTest::newRow("x") << "x309" << 777 << "";
        // A leading zero does not mean octal, which would give 511.
        QTest::newRow("leading zero") << "0777" << 777 << "";
        // Nine digits are accepted because the leading zeros add nothing to the value; what counts
        // is whether the number fits 32 bits.
        QTest::newRow("long hexadecimal") << "$000000309" << 777 << "";
        QTest::newRow("lowest") << "1" << 1 << "";
        QTest::newRow("highest") << "65535" << 65535 << "";
        QTest::newRow("trailing blank") << "777 " << 0 << invalid("777 ");
        QTest::newRow("empty") << "" << 0 << invalid("");
        QTest::newRow("sign before $") << "-$309" << 0 << invalid("-$309");
        QTest::newRow("blank after sign") << "- 777" << 0 << invalid("- 777");
        QTest::newRow("blank after $") << "$ 309" << 0 << invalid("$ 309");
        // One more than 2147483647, the largest signed 32-bit integer, so this fails as a number
        // and not as a port out of range.
        QTest::newRow("beyond 32 bits") << "2147483648" << 0 << invalid("2147483648");
        QTest::newRow("beyond 32 bits, hexadecimal")
            << "0x100000000" << 0 << invalid("0x100000000");
        QTest::newRow("markup") << "<b>x</b>" << 0 << invalid("<b>x</b>");
        QTest::newRow("minus one") << "-1" << 0 << range;
        QTest::newRow("zero") << "0" << 0 << range;
        QTest::newRow("65536") << "65536" << 0 << range;
        // Eight hexadecimal digits still fit 32 bits and read as -1 in a signed integer, so the
        // text passes as a number and is refused by the range check.
        QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << 0 << range;
        QTest::newRow("lowest integer") << "-2147483648" << 0 << range;
    }

    void portTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QFETCH(QString, error);
        openSettings();
        fill(text, "127.0.0.5", "");
        ModalBoxes boxes;
        click(Form2->Button1);
        // Port 0 marks a refused text. The other branch expects one box, an unchanged component,
        // and the window still open with the text left for correction.
        if (port) {
            QVERIFY(boxes.seen().isEmpty());
            QCOMPARE(Form1->ClientSocket1->Port(), port);
            QCOMPARE(TestText::Bytes(Form1->ClientSocket1->Address()), QByteArray("127.0.0.5"));
            QVERIFY(!Widget(Form2)->isVisible());
        } else {
            QCOMPARE(boxes.texts(), QStringList{error});
            QCOMPARE(boxes.seen().first().shownText, error);
            QCOMPARE(Form1->ClientSocket1->Port(), 777);
            QCOMPARE(TestText::Bytes(Form1->ClientSocket1->Address()), QByteArray("127.0.0.1"));
            QVERIFY(Widget(Form2)->isVisible());
            QCOMPARE(Widget(Form2->Edit1)->text(), text);
        }
    }

    void okWhileConnectedClosesAndDoesNotReopen()
    {
        LoopbackServer server(LoopbackServer::echo());
        Form1->ClientSocket1->SetPort(server.port());
        QVERIFY(connects());
        openSettings();
        // The same target is applied again on purpose: an automatic reconnect would succeed, and
        // the server would then count a second connection.
        fill(QString::number(server.port()), "127.0.0.1", "");
        click(Form2->Button1);
        QVERIFY(!Form1->ClientSocket1->Active());
        // The server's script ends when the client's side closes, so this confirms the close from
        // the far end as well.
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1; }, 5000));
        QTest::qWait(100);
        QVERIFY(!Form1->ClientSocket1->Active());
        QVERIFY(QTest::qWaitFor([&] { return server.accepted() == 1; }, 5000));
    }

    void theNextConnectGoesWhereTheFieldsSay_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("by address") << "127.0.0.1"
                                    << "";
        // With both fields filled in, the host is expected to decide and the address to be left
        // unused.
        QTest::newRow("by host, address ignored") << "127.0.0.2"
                                                  << "localhost";
    }

    void theNextConnectGoesWhereTheFieldsSay()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        LoopbackServer server(LoopbackServer::echo());
        openSettings();
        fill(QString::number(server.port()), address, host);
        click(Form2->Button1);
        QVERIFY(connects());
        QVERIFY(QTest::qWaitFor([&] { return server.accepted() == 1; }, 5000));
    }

    // An attempt still under way has a socket but is not active yet. Applying new settings has to
    // drop it, so that it cannot complete later against the old target.
    void applyAbandonsAnAttemptUnderWay()
    {
        FullBacklog pending;
        LoopbackServer server(LoopbackServer::echo());
        Form1->ClientSocket1->SetPort(pending.port());
        click(Form1->Button3);
        // A valid handle shows that the attempt has really begun; without this check the -1
        // expected below could be true from the start.
        QVERIFY(Form1->ClientSocket1->Socket()->SocketHandle() >= 0);
        openSettings();
        fill(QString::number(server.port()), "127.0.0.1", "");
        click(Form2->Button1);
        QCOMPARE(Form1->ClientSocket1->Socket()->SocketHandle(), -1);
        // Gives the abandoned attempt time to come back to life before checking that the component
        // is still inactive.
        QTest::qWait(200);
        QVERIFY(!Form1->ClientSocket1->Active());
        QVERIFY(connects()); // the next attempt goes to the new server
        QVERIFY(QTest::qWaitFor([&] { return server.accepted() == 1; }, 5000));
    }

    // OK checks the port but accepts an empty address and host, so the missing target is reported
    // by the next connect and not by this window.
    void emptyAddressAndHostFailOnTheNextConnect()
    {
        openSettings();
        fill("777", "", "");
        click(Form2->Button1);
        QVERIFY(!Widget(Form2)->isVisible());
        ModalBoxes boxes;
        click(Form1->Button3);
        // Read without waiting: the message comes up while the click on Button3 is being handled,
        // before any network traffic.
        QCOMPARE(boxes.texts(), QStringList{"No address specified."});
        QVERIFY(!Form1->ClientSocket1->Active());
    }

    // The window is hidden and shown again, not built anew, so the focus stays on the button
    // clicked last; on the first opening it is on Edit1.
    void focusReturnsToOkAfterAnApply()
    {
        openSettings();
        click(Form2->Button1);
        QVERIFY(!Widget(Form2)->isVisible());
        QVERIFY(waitActive(Form1));
        openSettings();
        QCOMPARE(QApplication::focusWidget(), Widget(Form2->Button1));
    }

    // The settings window does not block the client window: a click on Form1 still works, and
    // Form2 stays open.
    void theClientWindowStaysUsableWhileSettingsAreOpen()
    {
        openSettings();
        Widget(Form1->Edit1)->setText(QStringLiteral("ещё"));
        click(Form1->Button1); // not connected: the line stays
        QCOMPARE(Widget(Form1->Edit1)->text(), QStringLiteral("ещё"));
        QVERIFY(Widget(Form2)->isVisible());
    }

private:
    std::unique_ptr<AppFixture> fixture_;
};

QTEST_MAIN(TestUnit2)
#include "tst_Unit2.moc"
