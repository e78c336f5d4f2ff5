/*
 * Checks how message boxes look and close, how settings written as XML bind a form's events to
 * handlers, and whether an installed font can draw the control symbols. The tests share one
 * TApplication, which initTestCase() makes before them. For the binding tests a small form is
 * built from one setting, and only a later load() resolves it, so a test can tell a failure of
 * binding from one of construction. The box tests set up their ModalBoxes first, since
 * ShowMessage() returns only when the box is gone.
 */
#include "Dialogs.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "NativeControls.h"
#include "StdCtrls.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>

namespace {

// A window made from a definition written here, so a test can hand Loaded() any settings it
// likes: "Button1:Name" sets the button's, any other name the form's.
class DefinedForm : public TForm
{
public:
    explicit DefinedForm(const QList<std::pair<QByteArray, QVariant>> &settings)
        : TForm(nullptr, definition(settings).toStdString())
    {
        button = Find<TButton>("Button1");
    }
    // The table knows the single name "Clicked", so a setting that names any other handler finds
    // nothing to bind to.
    void load() { Loaded(THandlerTable().Add("Clicked", this, &DefinedForm::Clicked)); }
    void Clicked(TObject *) { ++clicks; }

    TButton *button;
    int clicks = 0;

private:
    static QByteArray definition(const QList<std::pair<QByteArray, QVariant>> &settings)
    {
        QByteArray form, button;
        for (const auto &[name, value] : settings) {
            // An int such as 777 becomes a number element, any other value a string element. Names
            // and values go in unescaped, so keep XML's special characters out of them.
            const QByteArray element = value.typeId() == QMetaType::Int
                                           ? "<number>" + value.toByteArray() + "</number>"
                                           : "<string>" + value.toByteArray() + "</string>";
            // "Button1:OnClick" becomes OnClick on the button. Without a colon indexOf() gives -1,
            // so mid(0) keeps the whole name, and "Socket9.Port" reaches the form undivided.
            QByteArray &holder = name.startsWith("Button1:") ? button : form;
            holder += "<property name=\"" + name.mid(name.indexOf(':') + 1) + "\" stdset=\"0\">" +
                      element + "</property>";
        }
        return "<ui version=\"4.0\"><class>TDefinedForm</class><widget class=\"TForm\" "
               "name=\"DefinedForm\">" +
               form + "<widget class=\"TButton\" name=\"Button1\">" + button +
               "</widget></widget></ui>";
    }
};

} // namespace

class TestForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { application_ = std::make_unique<TApplication>(); }

    void messageBoxIsTheSimpleOne()
    {
        ModalBoxes boxes;
        // The text looks like markup on purpose: it must come back from the box letter for letter,
        // not rendered as rich text.
        ShowMessage("<img src=x> a < b");
        QCOMPARE(boxes.seen().size(), 1);
        const SeenBox &box = boxes.seen().first();
        QCOMPARE(box.title, QString::fromStdString(Application->Title()));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(box.defaultButton, QStringLiteral("OK"));
        QCOMPARE(box.escapeButton, QStringLiteral("OK"));
        QCOMPARE(box.shownText, QStringLiteral("<img src=x> a < b"));
        // Centred on the offscreen screen of 800 x 800 by its outer frame.
        QCOMPARE(box.frame.topLeft(),
                 QPoint((800 - box.frame.width()) / 2, (800 - box.frame.height()) / 2));
    }

    void messageBoxClosesWithEnterAndEscape_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }

    void messageBoxClosesWithEnterAndEscape()
    {
        QFETCH(int, key);
        ModalBoxes boxes;
        boxes.hold();
        bool pressed = false;
        boxes.onSeen = [&](const SeenBox &) {
            // The key is sent from the event loop that the open box runs, after this callback has
            // returned. The captured locals are still alive then, as ShowMessage() has not
            // returned.
            QTimer::singleShot(0, [&] {
                QTest::keyClick(QApplication::activeModalWidget(), Qt::Key(key));
                pressed = true;
            });
        };
        ShowMessage("Ошибка соединения!");
        QVERIFY(pressed);
        QVERIFY(!boxes.open());
    }

    void definitionsBindHandlersByName()
    {
        DefinedForm form({{"Button1:OnClick", QByteArray("Clicked")}});
        form.load();
        QTest::mouseClick(QtForms::Widget(form.button), Qt::LeftButton);
        QCOMPARE(form.clicks, 1);
    }

    void aWrongDefinitionFailsAtCreation_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("misspelt handler") << QByteArray("Button1:OnClick") << QVariant("Clickd");
        // The handler name is a good one here, so only the event's name can be refused.
        QTest::newRow("unknown event") << QByteArray("Button1:OnDblClick") << QVariant("Clicked");
        QTest::newRow("unknown setting") << QByteArray("Button1:Colour") << QVariant("red");
        QTest::newRow("missing component") << QByteArray("Socket9.Port") << QVariant(777);
        QTest::newRow("unknown position") << QByteArray("Position") << QVariant("poSomewhere");
    }

    void aWrongDefinitionFailsAtCreation()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        // Built outside the check below: an exception from the constructor would fail the test
        // instead of passing for the expected one.
        DefinedForm form({{name, value}});
        QVERIFY_THROWS_EXCEPTION(EComponentError, form.load());
    }

    void aHandlerOfTheWrongShapeIsRefused()
    {
        // The name is in the table, so the lookup succeeds and only the extra int parameter, which
        // OnClick does not pass, can be the reason for the refusal.
        struct Target
        {
            void WithSocket(TObject *, int) {}
        } target;
        TButton button;
        QVERIFY_THROWS_EXCEPTION(
            EComponentError,
            button.BindEvent("OnClick", "WithSocket",
                             THandlerTable().Add("WithSocket", &target, &Target::WithSocket)));
    }

    void controlSymbolsHaveAGlyph_data()
    {
        QTest::addColumn<uint>("symbol");
        // The symbol is 0x2400 plus the control code, so LF, 0x0A, is 0x240A; DEL, 0x7F, stands
        // apart at 0x2421.
        QTest::newRow("NUL") << 0x2400u;
        QTest::newRow("LF") << 0x240Au;
        QTest::newRow("CR") << 0x240Du;
        QTest::newRow("ESC") << 0x241Bu;
        QTest::newRow("DEL") << 0x2421u;
    }

    void controlSymbolsHaveAGlyph()
    {
        // The list shows control bytes as these symbols: some installed font must draw them, or
        // they would all look like the same empty box.
        QFETCH(uint, symbol);
        bool drawn = false;
        for (const QString &family : QFontDatabase::families())
            if (QFontMetrics(QFont(family)).inFontUcs4(symbol)) {
                drawn = true;
                break;
            }
        QVERIFY(drawn);
    }

private:
    std::unique_ptr<TApplication> application_;
};

QTEST_MAIN(TestForms)
#include "tst_Forms.moc"
