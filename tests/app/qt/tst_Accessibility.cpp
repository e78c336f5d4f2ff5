#include "AppFixture.h"

#include <QAccessible>
#include <QMenu>
#include <QSet>
#include <functional>

// What a screen reader is told about both windows, read through Qt's accessibility interfaces.

namespace {

QWidget *windowNamed(const QString &name)
{
    return name == QLatin1String("Form1") ? Widget(Form1) : Widget(Form2);
}

// The controls a screen reader reaches in `window`, by object name.
QSet<QString> reachableControls(QWidget *window)
{
    QSet<QString> names;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        if (QObject *object = iface->child(i)->object())
            names.insert(object->objectName());
    }
    return names;
}

// The objects `iface` stands in `relation` to.
QList<QObject *> related(QAccessibleInterface *iface, QAccessible::Relation relation)
{
    QList<QObject *> objects;
    for (const auto &[other, how] : iface->relations(relation))
        objects.append(other->object());
    return objects;
}

struct Control
{
    const char *window;
    const char *name;
    QAccessible::Role role;
    const char *announced;
    const char *labelledBy; // the label whose buddy the control is, if any
};

// Every control of both windows, as a screen reader should announce it.
const Control controls[] = {
    {"Form1", "ListBox1", QAccessible::List, "Полученные сообщения", ""},
    {"Form1", "Button1", QAccessible::PushButton, "Послать сообщение", ""},
    {"Form1", "Button2", QAccessible::PushButton, "Выход", ""},
    {"Form1", "Button3", QAccessible::PushButton, "Подключиться к серверу", ""},
    {"Form1", "Edit1", QAccessible::EditableText, "Сообщение", ""},
    {"Form1", "Button4", QAccessible::PushButton, "Настройка", ""},
    {"Form2", "Label1", QAccessible::StaticText, "Порт:", ""},
    {"Form2", "Label2", QAccessible::StaticText, "Адрес:", ""},
    {"Form2", "Label3", QAccessible::StaticText, "Хост:", ""},
    {"Form2", "Edit1", QAccessible::EditableText, "Порт:", "Label1"},
    {"Form2", "Edit2", QAccessible::EditableText, "Адрес:", "Label2"},
    {"Form2", "Edit3", QAccessible::EditableText, "Хост:", "Label3"},
    {"Form2", "Button1", QAccessible::PushButton, "OK", ""},
};

// What a screen reader is told of each entry of the menu that `open` shows (and waits on):
// name, key, and "greyed" for an entry that cannot run.
QStringList announcedEntries(const std::function<void()> &open)
{
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; iface && i < iface->childCount(); ++i) {
            QAccessibleInterface *entry = iface->child(i);
            entries << QString("%1 %2 %3%4")
                           .arg(entry->role() == QAccessible::MenuItem ? "item" : "other",
                                entry->text(QAccessible::Name),
                                entry->text(QAccessible::Accelerator),
                                entry->state().disabled ? " greyed" : "");
        }
        menu->close();
    });
    poll.start(5);
    open();
    return entries;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<AppFixture>();
        QAccessible::setActive(true);
    }
    void init() { fixture_->start(); }
    void cleanup() { fixture_->stop(); }

    void windowsAnnounceTheirTitle_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("openedBy"); // the client window's button that shows it
        QTest::newRow("Form1") << "Form1" << QStringLiteral("Клиент") << "";
        QTest::newRow("Form2") << "Form2" << QStringLiteral("Настройка") << "Button4";
    }

    void windowsAnnounceTheirTitle()
    {
        QFETCH(QString, window);
        QFETCH(QString, announced);
        QFETCH(QString, openedBy);
        if (!openedBy.isEmpty())
            QTest::mouseClick(Widget(Form1)->findChild<QWidget *>(openedBy), Qt::LeftButton);
        QWidget *form = windowNamed(window);
        QVERIFY(form->isVisible());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(form);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(iface->text(QAccessible::Name), announced);
        QCOMPARE(iface->role(), QAccessible::Window);
        // A screen reader finds the window among the application's top-level objects.
        QAccessibleInterface *application = iface->parent();
        QVERIFY(application);
        QCOMPARE(application->role(), QAccessible::Application);
        QVERIFY(application->indexOfChild(iface) >= 0);
    }

    void controlsAnnounceTheirRoleAndName_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("labelledBy");
        for (const Control &c : controls) {
            QTest::addRow("%s.%s", c.window, c.name)
                << c.window << c.name << c.role << QString::fromUtf8(c.announced) << c.labelledBy;
        }
    }

    void controlsAnnounceTheirRoleAndName()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, announced);
        QFETCH(QString, labelledBy);
        QWidget *form = windowNamed(window);
        auto *control = form->findChild<QWidget *>(name);
        QVERIFY(control);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), announced);
        // A screen reader finds the control as a child of its window.
        QCOMPARE(iface->parent(), QAccessible::queryAccessibleInterface(form));
        if (!labelledBy.isEmpty()) {
            QWidget *label = form->findChild<QWidget *>(labelledBy);
            QVERIFY(label);
            QCOMPARE(related(iface, QAccessible::Label), QList<QObject *>{label});
            QCOMPARE(related(QAccessible::queryAccessibleInterface(label), QAccessible::Labelled),
                     QList<QObject *>{control});
        }
    }

    // The list's menu is read as the input line's: a popup of menu items with their names, keys
    // and greyed states.
    void theListsMenuAnnouncesItsEntries_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("nothing selected")
            << false << QStringList{"item Копировать Ctrl+C greyed", "item Копировать всё Alt+в"};
        QTest::newRow("an item selected")
            << true << QStringList{"item Копировать Ctrl+C", "item Копировать всё Alt+в"};
    }

    void theListsMenuAnnouncesItsEntries()
    {
        QFETCH(bool, selected);
        QFETCH(QStringList, announced);
        Form1->ListBox1->Items()->Add("reply");
        ListView &list = *Widget(Form1->ListBox1);
        list.SetItemIndex(selected ? 0 : -1);
        QCOMPARE(announcedEntries([&] { list.ShowContextMenu(); }), announced);
    }

    // No control is left out of the table above, so none goes unannounced.
    void everyReachableControlIsAnnounced_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("Form1") << "Form1";
        QTest::newRow("Form2") << "Form2";
    }

    void everyReachableControlIsAnnounced()
    {
        QFETCH(QString, window);
        QSet<QString> expected;
        for (const Control &c : controls) {
            if (window == QLatin1String(c.window))
                expected.insert(c.name);
        }
        QCOMPARE(reachableControls(windowNamed(window)), expected);
    }

private:
    std::unique_ptr<AppFixture> fixture_;
};

QTEST_MAIN(TestAccessibility)
#include "tst_Accessibility.moc"
