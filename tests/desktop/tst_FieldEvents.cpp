// The text fields as a screen reader hears them: the real program on an X desktop that
// desktop-accessibility.sh sets up (Xvfb, Openbox, a session bus, the accessibility bus), keys
// and clicks sent as a user's (xdotool), and every focus, caret, selection and text event of
// the program read on the accessibility bus in the order it came. A screen reader takes an
// event that comes before a field's focus for a silent change and drops the field's label, so
// each field gaining the focus must tell it first, then its caret and its selection; and each
// change of a selection is told when it happens.

#include "AtSpiReader.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QHash>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <functional>

namespace {

constexpr int Wait = 10000;    // ms; only a failing check waits this long
constexpr uint LabelledBy = 2; // ATSPI_RELATION_LABELLED_BY
constexpr uint Enabled = 8;    // ATSPI_STATE_ENABLED
const QString Object = QStringLiteral("org.a11y.atspi.Event.Object");

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

} // namespace

class TestFieldEvents : public QObject
{
    Q_OBJECT

    // One thing the user does, and everything the program tells about it, in order, as
    // "[name] event": the focus ("focused 1", "focused 0"), a caret move ("caret 9"), a change
    // of the selection ("selection"), of the text ("delete 0 9", "insert 0 1"), a menu shown
    // ("showing 1"). Menus and their items are named by their role ("[menu]", "[menu item]").
    struct Step
    {
        std::function<void(TestFieldEvents &)> act;
        QStringList heard;
        // Set-up on the way to what is checked: only waited for, until it tells this last.
        QString reached = {};
    };

    static Step Keys(const char *keys, QStringList heard)
    {
        return {[keys](TestFieldEvents &) {
                    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                        QStringLiteral("50")} +
                            QString::fromLatin1(keys).split(u' '));
                },
                std::move(heard)};
    }
    static Step Reach(const char *keys, const char *last)
    {
        Step step = Keys(keys, {});
        step.reached = QString::fromUtf8(last);
        return step;
    }
    static Step Type(const char *text, QStringList heard)
    {
        return {[text](TestFieldEvents &) {
                    xdotool({QStringLiteral("type"), QString::fromLatin1(text)});
                },
                std::move(heard)};
    }
    // A click of `button` on the character at `offset` of the field named `field`.
    static Step Click(const char *field, int offset, int button, QStringList heard)
    {
        return {
            [=](TestFieldEvents &test) { test.clickAt(QString::fromUtf8(field), offset, button); },
            std::move(heard)};
    }
    // The window manager makes the window titled `title` the active one.
    static Step Activate(const char *title, QStringList heard)
    {
        return {[title](TestFieldEvents &) {
                    xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                             QStringLiteral("^") + QString::fromUtf8(title) + QStringLiteral("$"),
                             QStringLiteral("windowactivate"), QStringLiteral("--sync")});
                },
                std::move(heard)};
    }

private slots:
    void initTestCase()
    {
        const QString session = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!session.isEmpty(), "no session bus");
        reader_ = std::make_unique<AtSpiReader>(session);
        QVERIFY2(reader_->Connect(), qPrintable(reader_->Error()));
        // Listening before the program starts: its bridge reads what is listened to as it joins.
        QVERIFY2(reader_->RegisterEvents({QStringLiteral("object:state-changed:focused"),
                                          QStringLiteral("object:text-caret-moved"),
                                          QStringLiteral("object:text-selection-changed"),
                                          QStringLiteral("object:text-changed")}),
                 qPrintable(reader_->Error()));
        QVERIFY(reader_->Bus().connect(QString(), QString(), Object, QString(), this,
                                       SLOT(objectEvent(QDBusMessage))));
    }

    // Each case starts the program afresh: the client window, the focus on the list.
    void init()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        klient_.setProcessEnvironment(environment);
        klient_.setProcessChannelMode(QProcess::ForwardedChannels);
        klient_.start(qEnvironmentVariable("KLIENT"), {});
        QVERIFY2(klient_.waitForStarted(), qPrintable(klient_.errorString()));
        // The client window starts with the focus on the list.
        QTRY_VERIFY_WITH_TIMEOUT(
            heard_.contains(QStringLiteral("[Полученные сообщения] focused 1")), Wait);
        settle();
        heard_.clear();
    }

    void cleanup()
    {
        klient_.kill();
        klient_.waitForFinished();
        names_.clear();
    }

    // The input line, from the list: Tab into it, away and back with Shift+Tab, and in again.
    void inputLineInBothDirections()
    {
        play({
            Keys("Tab Tab Tab",
                 {"[Полученные сообщения] focused 0", "[Послать сообщение] focused 1",
                  "[Послать сообщение] focused 0", "[Выход] focused 1", "[Выход] focused 0",
                  "[Подключиться к серверу] focused 1"}),
            Keys("Tab", {"[Подключиться к серверу] focused 0", "[Сообщение] focused 1",
                         "[Сообщение] caret 0", "[Сообщение] selection"}),
            Type("ab", {"[Сообщение] insert 0 1", "[Сообщение] caret 1", "[Сообщение] insert 1 1",
                        "[Сообщение] caret 2"}),
            Keys("Tab", {"[Сообщение] focused 0", "[Настройка] focused 1"}),
            Keys("shift+Tab", {"[Настройка] focused 0", "[Сообщение] focused 1",
                               "[Сообщение] caret 2", "[Сообщение] selection"}),
            Keys("shift+Tab", {"[Сообщение] selection", "[Сообщение] focused 0",
                               "[Подключиться к серверу] focused 1"}),
            Keys("Tab", {"[Подключиться к серверу] focused 0", "[Сообщение] focused 1",
                         "[Сообщение] caret 2", "[Сообщение] selection"}),
        });
    }

    // "Настройка" opens the settings window with the focus on "Порт:"; Tab goes on to "Адрес:",
    // "Хост:", "OK" and round to "Порт:", Shift+Tab back into each; a click takes the focus to
    // another field.
    void settingsFieldsInBothDirections()
    {
        play({
            Reach("Tab Tab Tab Tab Tab", "[Настройка] focused 1"),
            Keys("Return", {"[Настройка] focused 0", "[Порт:] focused 1", "[Порт:] caret 3",
                            "[Порт:] selection"}),
            Keys("Tab", {"[Порт:] focused 0", "[Адрес:] focused 1", "[Адрес:] caret 9",
                         "[Адрес:] selection"}),
            Keys("Tab", {"[Адрес:] selection", "[Адрес:] focused 0", "[Хост:] focused 1",
                         "[Хост:] caret 0", "[Хост:] selection"}),
            Keys("Tab", {"[Хост:] focused 0", "[OK] focused 1"}),
            Keys("Tab",
                 {"[OK] focused 0", "[Порт:] focused 1", "[Порт:] caret 3", "[Порт:] selection"}),
            Keys("shift+Tab", {"[Порт:] selection", "[Порт:] focused 0", "[OK] focused 1"}),
            Keys("shift+Tab",
                 {"[OK] focused 0", "[Хост:] focused 1", "[Хост:] caret 0", "[Хост:] selection"}),
            Keys("shift+Tab", {"[Хост:] focused 0", "[Адрес:] focused 1", "[Адрес:] caret 9",
                               "[Адрес:] selection"}),
            Keys("shift+Tab", {"[Адрес:] selection", "[Адрес:] focused 0", "[Порт:] focused 1",
                               "[Порт:] caret 3", "[Порт:] selection"}),
            Keys("Tab", {"[Порт:] selection", "[Порт:] focused 0", "[Адрес:] focused 1",
                         "[Адрес:] caret 9", "[Адрес:] selection"}),
            Click("Порт:", 1, 1,
                  {"[Адрес:] selection", "[Адрес:] focused 0", "[Порт:] focused 1",
                   "[Порт:] caret 1", "[Порт:] selection"}),
        });
    }

    // With the whole address selected: each key, click and menu that changes the selection
    // tells it at once; a window activated again and a menu closed give the field its focus
    // back, told first.
    void selectionChangesAreToldWhenTheyHappen()
    {
        play({
            Reach("Tab Tab Tab Tab Tab", "[Настройка] focused 1"),
            Reach("Return Tab", "[Адрес:] selection"),
            Keys("End", {"[Адрес:] selection"}),
            Keys("shift+Home", {"[Адрес:] caret 0", "[Адрес:] selection"}),
            Keys("Home", {"[Адрес:] selection"}),
            Keys("ctrl+a", {"[Адрес:] caret 9", "[Адрес:] selection"}),
            Click("Адрес:", 2, 1, {"[Адрес:] caret 2", "[Адрес:] selection"}),
            Keys("ctrl+a", {"[Адрес:] caret 9", "[Адрес:] selection"}),
            Activate("Клиент", {"[Адрес:] focused 0", "[Настройка] focused 1"}),
            Activate("Настройка", {"[Настройка] focused 0", "[Адрес:] focused 1",
                                   "[Адрес:] caret 9", "[Адрес:] selection"}),
            // The menu, closed with Escape before any of its items took the focus.
            Click("Адрес:", 2, 3, {"[menu] showing 1"}),
            Keys("Escape", {"[menu] showing 0", "[Адрес:] caret 9", "[Адрес:] selection"}),
            Keys("End", {"[Адрес:] selection"}),
            // Its last item, "Select all", chosen with the keys.
            Click("Адрес:", 2, 3, {"[menu] showing 1"}),
            Keys("Up", {"[Адрес:] focused 0", "[menu item] focused 1"}),
            Keys("Return", {"[menu item] focused 0", "[Адрес:] focused 1", "[menu] showing 0",
                            "[Адрес:] caret 9", "[Адрес:] selection"}),
            Type("x", {"[Адрес:] delete 0 9", "[Адрес:] insert 0 1", "[Адрес:] caret 1",
                       "[Адрес:] selection"}),
        });
    }

    // The list's menu, from the menu key: a screen reader hears it shown and reads its entries
    // from it, "Копировать" and "Копировать всё", both greyed while the list is empty.
    void theListsMenuIsReadWithItsEntries()
    {
        play({Keys("Menu", {"[menu] showing 1"})});
        if (QTest::currentTestFailed())
            return;
        QStringList entries;
        for (const AtSpiReader::Ref &entry : reader_->Children(menu_)) {
            const QDBusMessage state = reader_->Call(
                entry, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
            const QList<uint> bits = qdbus_cast<QList<uint>>(state.arguments().at(0));
            const bool enabled = !bits.isEmpty() && (bits.first() >> Enabled & 1);
            entries << reader_->Name(entry) + (enabled ? QString() : QStringLiteral(" (greyed)"));
        }
        QCOMPARE(entries, QStringList({"Копировать (greyed)", "Копировать всё (greyed)"}));
        play({Keys("Escape", {"[menu] showing 0"})});
    }

    void objectEvent(const QDBusMessage &event)
    {
        const QVariantList arguments = event.arguments();
        if (arguments.size() < 3)
            return;
        const QString kind = arguments.at(0).toString();
        const int detail1 = arguments.at(1).toInt();
        const int detail2 = arguments.at(2).toInt();
        QString what;
        if (event.member() == QLatin1String("StateChanged") &&
            (kind == QLatin1String("focused") || kind == QLatin1String("showing")))
            what = kind + QStringLiteral(" %1").arg(detail1);
        else if (event.member() == QLatin1String("TextCaretMoved"))
            what = QStringLiteral("caret %1").arg(detail1);
        else if (event.member() == QLatin1String("TextSelectionChanged"))
            what = QStringLiteral("selection");
        else if (event.member() == QLatin1String("TextChanged"))
            what = kind + QStringLiteral(" %1 %2").arg(detail1).arg(detail2);
        else
            return;
        klient_service_ = event.service(); // the one program on the bus
        const QString source = nameOf({event.service(), event.path()});
        if (kind == QLatin1String("showing") && source != QLatin1String("menu"))
            return; // windows and their controls shown: not what the fields tell
        if (source == QLatin1String("menu"))
            menu_ = {event.service(), event.path()};
        heard_.append(QStringLiteral("[%1] %2").arg(source, what));
    }

private:
    QString nameOf(const AtSpiReader::Ref &ref)
    {
        const QString key = ref.service + ref.path;
        if (const auto known = names_.constFind(key); known != names_.constEnd())
            return *known;
        QString name;
        switch (reader_->RoleOf(ref)) {
        case AtSpiReader::PopupMenu:
            name = QStringLiteral("menu");
            break;
        case AtSpiReader::MenuItem:
            name = QStringLiteral("menu item");
            break;
        default:
            name = reader_->Name(ref);
        }
        names_.insert(key, name);
        return name;
    }

    // Two calls answered by the program: everything it sent before it answered the second has
    // been read. (Its bridge answers calls on the GUI thread in the order they come, so what the
    // handling of a key put off until its event loop's next turn comes before the second.)
    void settle()
    {
        for (int i = 0; i < 2; ++i) {
            reader_->Call({klient_service_, QStringLiteral("/org/a11y/atspi/accessible/root")},
                          QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
            QCoreApplication::processEvents();
        }
    }

    void play(const QList<Step> &steps)
    {
        for (const Step &step : steps) {
            heard_.clear();
            step.act(*this);
            if (QTest::currentTestFailed())
                return;
            if (!step.reached.isEmpty()) {
                QTRY_VERIFY2_WITH_TIMEOUT(heard_.contains(step.reached), qPrintable(step.reached),
                                          Wait);
                settle();
                continue;
            }
            // A step that falls short shows in the comparison.
            static_cast<void>(
                QTest::qWaitFor([&] { return heard_.size() >= step.heard.size(); }, Wait));
            settle();
            QVERIFY2(heard_ == step.heard, qPrintable(QStringLiteral("\n   heard:    ") +
                                                      heard_.join(QStringLiteral(", ")) +
                                                      QStringLiteral("\n   expected: ") +
                                                      step.heard.join(QStringLiteral(", "))));
            checkFocusedField(step.heard);
        }
    }

    // The field that gained the focus tells it before anything else of its own, and is named
    // by its label.
    void checkFocusedField(const QStringList &heard)
    {
        const auto gained = std::find_if(heard.begin(), heard.end(), [](const QString &e) {
            return e.endsWith(QLatin1String("] focused 1"));
        });
        if (gained == heard.end())
            return;
        const QString field = gained->section(u']', 0, 0).mid(1);
        const auto first = std::find_if(heard.begin(), heard.end(), [&](const QString &e) {
            return e.startsWith(u'[' + field + u']');
        });
        QVERIFY2(first == gained,
                 qPrintable(field + QStringLiteral(": ") + *first + QStringLiteral(" came first")));
        if (!field.endsWith(u':'))
            return; // the input line, the buttons and the menu have no label
        AtSpiReader::Ref ref;
        QVERIFY2(reader_->Find(AtSpiReader::Text, field, Wait, ref), qPrintable(reader_->Error()));
        const QList<AtSpiReader::Ref> labels = reader_->Related(ref, LabelledBy);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(reader_->RoleOf(labels.first()), uint(AtSpiReader::Label));
        QCOMPARE(reader_->Name(labels.first()), field);
    }

    void clickAt(const QString &field, int offset, int button)
    {
        AtSpiReader::Ref ref;
        QVERIFY2(reader_->Find(AtSpiReader::Text, field, Wait, ref), qPrintable(reader_->Error()));
        // The character's box on the screen (ATSPI_COORD_TYPE_SCREEN); its left edge plus one
        // pixel puts the caret before it.
        const QDBusMessage box =
            reader_->Call(ref, QStringLiteral("org.a11y.atspi.Text"),
                          QStringLiteral("GetCharacterExtents"), {offset, uint(0)});
        QCOMPARE(box.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(box.arguments().size(), 4);
        const int x = box.arguments().at(0).toInt() + 1;
        const int y = box.arguments().at(1).toInt() + box.arguments().at(3).toInt() / 2;
        xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                 QStringLiteral("click"), QString::number(button)});
    }

    std::unique_ptr<AtSpiReader> reader_;
    QProcess klient_;
    QString klient_service_;
    QStringList heard_;
    QHash<QString, QString> names_;
    AtSpiReader::Ref menu_; // the menu last heard of
};

QTEST_GUILESS_MAIN(TestFieldEvents)
#include "tst_FieldEvents.moc"
