/*
 * Checks a list box from the bytes of its items to what the user gets from them: shown text,
 * selection, scrolling, painting, accessibility, clipboard and menu. A test makes its own TListBox
 * and works on the ListView that QtForms::Widget() gives for it, often after sizeForRows() has
 * fixed the view at ten rows and fill() has added items. Appends can reach the scroll bar with a
 * delay, and caughtUp() waits for that where a test depends on it. An opened menu blocks its
 * caller, so withMenu() looks at it from a timer.
 */
#include "CodePage.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "SharedRules.h"
#include "StdCtrls.h"
#include "TestText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Ten whole rows in view, so paging and scrolling come out in round numbers.
constexpr int Rows = 10;

void sizeForRows(ListView &list, int rows, int width = 300)
{
    // The frame takes its width at the top and again at the bottom, so both are added to leave the
    // viewport exactly the rows asked for.
    list.resize(width, rows * list.ItemHeight() + 2 * list.frameWidth());
}

// Bytes that differ from one position to the next, so a piece copied from the wrong place
// shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The factor 7 alone would repeat after 256 bytes; i / 251 adds a shift that breaks the
    // period. Position 0 gives 0, while 256 gives 1792 + 1, whose low byte is 1.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

QByteArray numbered(int i)
{
    return "Item " + QByteArray::number(i);
}

void fill(ListView &list, int count)
{
    for (int i = 0; i < count; ++i)
        list.Items()->Add(TestText::Ansi(numbered(i)));
}

// The view brought up to date: appends are folded into one refresh per frame.
bool caughtUp(ListView &list)
{
    // The scroll bar's maximum is the sign of a finished refresh: 100 items in a view of ten rows
    // give 90. The row count is read once, so the view must keep its height during the wait; a
    // view lower than one row counts as one. For items that all fit, the expected maximum is 0, as
    // in an empty list, so the wait can end at once.
    const int rows = list.viewport()->height() / list.ItemHeight();
    return QTest::qWaitFor([&] {
        return list.verticalScrollBar()->maximum() ==
               std::max(0, list.Items()->Count() - std::max(1, rows));
    });
}

// The comparison includes alpha, so `background` must be as opaque as the picture. QRect's bottom
// and right are the last row and column inside it, hence the <=. The rectangle must lie within the
// picture.
bool rowHasInk(const QImage &image, const QRect &row, QRgb background)
{
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

// Gathers the areas of the list's view that are painted.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget *view) { view->installEventFilter(this); }
    // Grows with each paint event until the test empties it; in the view's coordinates, like
    // ItemRect().
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the view; true would keep the view from being painted.
        return false;
    }
};

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// Does `open`, which opens the list's context menu and waits until it closes, and hands the menu
// shown meanwhile to `look` (null when none came within two seconds); a menu that `look` leaves
// open is closed with Escape.
template <class Open, class Look> void withMenu(Open open, Look look)
{
    // open() does not return while the menu is up, so the timer is started before it and fires
    // inside the menu's own event loop.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu && waited.elapsed() < 2000)
            return;
        // The timer stops before look() runs, since look() may process events and would otherwise
        // be called again. A stopped timer is also what the wait below takes as the sign that the
        // menu was looked at.
        poll.stop();
        look(menu);
        if (menu && menu->isVisible())
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    poll.start(5);
    open();
    // When open() returns without having shown a menu, the poll still needs the rest of its two
    // seconds to call look() with null; three seconds leave room for that.
    if (!QTest::qWaitFor([&] { return !poll.isActive(); }, 3000))
        qWarning("the menu was never looked at");
}

// The menu's entries as a screen reader and the eye get them: caption (with its accelerator),
// shortcut, enabled.
QStringList entriesOf(const QMenu *menu)
{
    // Gives for example "&Копировать|Ctrl+C|on"; an entry without a shortcut has nothing between
    // the bars. toString() uses its portable form by default, so the system's language does not
    // change the shortcut's text.
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << action->text() + '|' + action->shortcut().toString() + '|' +
                       (action->isEnabled() ? "on" : "off");
    return entries;
}

} // namespace

// QTEST_MAIN supplies the QApplication, while TApplication is made before the first test and
// destroyed after the last, with the QApplication still alive. The list boxes are local to the
// test methods, so they are gone before TApplication is.
class TestListBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { application_ = std::make_unique<TApplication>(); }
    void cleanupTestCase() { application_.reset(); }

    void itemShowsWhatTheSharedRulesSay_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("shown");
        // A case added to the shared table becomes a row here by itself. The expected text is
        // taken with its size, so a NUL in it would not cut it short.
        for (const SharedRules::ItemTextCase &c : SharedRules::ItemTextCases)
            QTest::newRow(c.name.data())
                << TestText::Bytes(c.bytes)
                << QString::fromUtf8(c.shown.data(), qsizetype(c.shown.size()));
    }

    void itemShowsWhatTheSharedRulesSay()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, shown);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        list.Items()->Add(TestText::Ansi(item));
        QCOMPARE(list.DisplayText(0), shown);
    }

    void aLineBreakStaysInsideOneVisibleItem()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        // The size is given because the literal holds a NUL: three letters, CR, LF, three letters,
        // LF, NUL and DEL make 11 bytes. Each control character shows as its own symbol, so CR LF
        // becomes two.
        list.Items()->Add(TestText::Ansi(QByteArray("one\r\ntwo\n\0\x7F", 11)));
        QCOMPARE(list.Items()->Count(), 1);
        QCOMPARE(list.DisplayText(0), QString::fromUtf8("one\u240D\u240Atwo\u240A\u2400\u2421"));
    }

    void anIndexOutsideTheListIsRefused_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("one past the end") << 2;
    }

    void anIndexOutsideTheListIsRefused()
    {
        QFETCH(int, index);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        fill(list, 2);
        QVERIFY_THROWS_EXCEPTION(EStringListError, TestText::Bytes(list.Items()->Strings(index)));
        QVERIFY_THROWS_EXCEPTION(EStringListError, list.DisplayText(index));
    }

    void clearEmptiesTheListAndItTakesItemsAgain()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 50);
        // Item 40 lies far below the first ten rows, so Clear() has both a selection and a
        // scrolled view to take back.
        list.SetItemIndex(40);
        list.Items()->Clear();
        QCOMPARE(list.Items()->Count(), 0);
        QCOMPARE(list.ItemIndex(), -1);
        QCOMPARE(list.TopIndex(), 0);
        QCOMPARE(list.Items()->Add(TestText::Ansi("again")), 0);
        QCOMPARE(TestText::Bytes(list.Items()->Strings(0)), QByteArray("again"));
    }

    void aClickSelectsTheRowUnderIt_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("selected");
        QTest::newRow("first row") << 0 << 0 << 0;
        QTest::newRow("third row") << 0 << 2 << 2;
        QTest::newRow("last whole row") << 0 << Rows - 1 << Rows - 1;
        QTest::newRow("scrolled") << 20 << 3 << 23;
        // Row 7 is also the test's signal to fill in just five items, so that this row lies below
        // them.
        QTest::newRow("below the last item") << 0 << 7 << -1;
    }

    void aClickSelectsTheRowUnderIt()
    {
        QFETCH(int, top);
        QFETCH(int, row);
        QFETCH(int, selected);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, row == 7 ? 5 : 100);
        // A scroll bar cuts a value to its maximum, so it must know of the 100 items before it can
        // take 20.
        QVERIFY(caughtUp(list));
        list.verticalScrollBar()->setValue(top);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        const int y = row * list.ItemHeight() + list.ItemHeight() / 2;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, y));
        QCOMPARE(list.ItemIndex(), selected);
        QCOMPARE(list.TopIndex(), top);
        QVERIFY(list.hasFocus());
    }

    void keysMoveTheSelectionAndKeepItInView_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("top");
        // 100 items, 10 rows in view; a page moves by one row less than the view holds.
        QTest::newRow("Down from none") << -1 << int(Qt::Key_Down) << 0 << 0;
        QTest::newRow("Up from none") << -1 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("End from none") << -1 << int(Qt::Key_End) << 99 << 90;
        QTest::newRow("Down") << 5 << int(Qt::Key_Down) << 6 << 0;
        QTest::newRow("Up") << 5 << int(Qt::Key_Up) << 4 << 0;
        QTest::newRow("Up at the top") << 0 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("Down at the bottom") << 99 << int(Qt::Key_Down) << 99 << 90;
        QTest::newRow("Down past the view") << 9 << int(Qt::Key_Down) << 10 << 1;
        QTest::newRow("PageDown") << 0 << int(Qt::Key_PageDown) << 9 << 0;
        // The step is 10 - 1 = 9, so 9 goes to 18, and showing 18 as the last of ten rows puts 9
        // on top.
        QTest::newRow("PageDown past the view") << 9 << int(Qt::Key_PageDown) << 18 << 9;
        // 95 + 9 would be 104, so it stops at the last item, 99, with 100 - 10 = 90 on top.
        QTest::newRow("PageDown near the end") << 95 << int(Qt::Key_PageDown) << 99 << 90;
        // Selecting 50 has already scrolled it to the bottom row, with 41 on top, so the page up
        // lands on a row in view and does not scroll.
        QTest::newRow("PageUp") << 50 << int(Qt::Key_PageUp) << 41 << 41;
        QTest::newRow("PageUp near the top") << 3 << int(Qt::Key_PageUp) << 0 << 0;
        QTest::newRow("Home") << 60 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("End") << 5 << int(Qt::Key_End) << 99 << 90;
    }

    void keysMoveTheSelectionAndKeepItInView()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, selected);
        QFETCH(int, top);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.SetItemIndex(start);
        QCOMPARE(list.ItemIndex(), start);

        QTest::keyClick(&list, Qt::Key(key));
        QCOMPARE(list.ItemIndex(), selected);
        QCOMPARE(list.TopIndex(), top);
        QVERIFY(!list.ItemRect(selected).isEmpty());
    }

    void keysDoNothingInAnEmptyList()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        QTest::keyClick(&list, Qt::Key_Down);
        QTest::keyClick(&list, Qt::Key_End);
        QCOMPARE(list.ItemIndex(), -1);
    }

    void appendingMovesNeitherTheSelectionNorTheView_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("top");
        QTest::newRow("nothing selected, at the top") << -1 << 0;
        QTest::newRow("selected, scrolled") << 50 << 45;
        // The view does not follow the end: the top row stays 90 though the maximum grows to 1090.
        QTest::newRow("last item selected, at the end") << 99 << 90;
    }

    void appendingMovesNeitherTheSelectionNorTheView()
    {
        QFETCH(int, selected);
        QFETCH(int, top);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Selecting can scroll, so the top row is set after it.
        list.SetItemIndex(selected);
        list.verticalScrollBar()->setValue(top);

        fill(list, 1000);
        QVERIFY(caughtUp(list));
        QCOMPARE(list.Items()->Count(), 1100);
        QCOMPARE(list.ItemIndex(), selected);
        QCOMPARE(list.TopIndex(), top);
    }

    void theViewCatchesUpWithABurst()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        fill(list, 20000);
        // The last append of the burst may have been folded in; the refresh still comes.
        QVERIFY(caughtUp(list));

        // After a quiet spell the first append is shown at once.
        QTest::qWait(40);
        list.Items()->Add(TestText::Ansi("after a pause"));
        // Read without waiting, since caughtUp() would also accept a refresh that comes late:
        // 20001 - 10 = 19991.
        QCOMPARE(list.verticalScrollBar()->maximum(), 20001 - Rows);
    }

    void anAppendedRowInViewIsRepainted_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::newRow("into an empty list") << 0 << 1;
        QTest::newRow("below four rows") << 4 << 1;
        QTest::newRow("the last row in view") << Rows - 1 << 1;
        // Rows 2 to 4. All the cases stay within ten rows, so nothing scrolls and the added items
        // have rectangles to compare.
        QTest::newRow("a burst of three") << 2 << 3;
    }

    void anAppendedRowInViewIsRepainted()
    {
        QFETCH(int, before);
        QFETCH(int, added);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        list.setFocusPolicy(Qt::NoFocus); // taking the focus would repaint the whole view
        sizeForRows(list, Rows);
        fill(list, before);
        // The spy is in place before show() so that the first painting can be waited for and then
        // thrown away; what it gathers afterwards is put down to the appends.
        PaintSpy spy(list.viewport());
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(QTest::qWaitFor([&] { return !spy.painted.isEmpty(); }));
        spy.painted = QRegion();
        for (int i = before; i < before + added; ++i)
            list.Items()->Add(TestText::Ansi(numbered(i)));
        QRegion appended;
        for (int i = before; i < before + added; ++i)
            appended += list.ItemRect(i);
        // Without this an empty region would pass the check below, which asks that no part of the
        // added rows is left unpainted; painting more is allowed.
        QVERIFY(!appended.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return (appended - spy.painted).isEmpty(); }, 2000));
    }

    void keysReachItemsTheViewHasNotCaughtUpWith()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Nothing waits between the appends and the key, so the view may still lag. End must go by
        // the items themselves: 4999 selected, with 4990 on top.
        fill(list, 5000);
        QTest::keyClick(&list, Qt::Key_End);
        QCOMPARE(list.ItemIndex(), 4999);
        QCOMPARE(list.TopIndex(), 4999 - Rows + 1);
    }

    void paintingShowsTheLeadingTextOfWhatIsInView_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("top");
        QTest::newRow("one 4 MiB item") << 1 << 4 * 1024 * 1024 << 0;
        QTest::newRow("200000 items") << 200000 << 40 << 0;
        QTest::newRow("200000 items, at the end") << 200000 << 40 << 200000 - Rows;
        QTest::newRow("long items across blocks") << 40 << 100000 << 15;
    }

    // A list holding whole items must look the same as one holding only their starts.
    void paintingShowsTheLeadingTextOfWhatIsInView()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, top);
        // Builds an item of exactly `size` bytes: its number, a Cyrillic word in a single-byte
        // code page, then the pattern. The same i gives the same bytes, so both lists can be
        // filled from it. `size` must not be less than the length of the number and the word.
        const auto item = [size](int i) {
            QByteArray text = numbered(i) + " \xCF\xF0\xE8\xE2\xE5\xF2 ";
            return text + pattern(size - text.size());
        };
        TListBox fullBox;
        ListView &full = *QtForms::Widget(&fullBox);
        TListBox startsBox;
        ListView &starts = *QtForms::Widget(&startsBox);
        for (int i = 0; i < count; ++i)
            full.Items()->Add(TestText::Ansi(item(i)));
        // The items that will be in view, cut to 600 bytes. For top 15 these are 15 to 24, and
        // they take rows 0 to 9 of the short list, which is therefore not scrolled below.
        for (int i = top; i < std::min(count, top + Rows); ++i)
            starts.Items()->Add(TestText::Ansi(item(i).left(600)));
        // One more, out of view, so that both show a scroll bar.
        starts.Items()->Add(TestText::Ansi(""));
        for (ListView *list : {&full, &starts}) {
            sizeForRows(*list, Rows);
            list->show();
            QVERIFY(QTest::qWaitForWindowExposed(list));
            QVERIFY(caughtUp(*list));
            // Only one window can have the focus, so a mark of it would make the pictures differ.
            list->clearFocus();
        }
        full.verticalScrollBar()->setValue(top);
        QCOMPARE(full.TopIndex(), top);

        const QImage shown = full.viewport()->grab().toImage();
        const QImage expected = starts.viewport()->grab().toImage();
        QCOMPARE(shown.size(), expected.size());
        QVERIFY(shown == expected);
        // Every item is longer than the row is wide, so its text runs to the right edge.
        const QRgb base = full.palette().color(QPalette::Base).rgb();
        const QRect row = full.ItemRect(top);
        // The last 20 pixels of the first row. Two pictures that were both blank would be equal,
        // so this asks for text in one of them.
        QVERIFY(rowHasInk(shown, row.adjusted(row.width() - 20, 0, 0, 0), base));
    }

    void theSelectedRowIsHighlighted()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 20);
        list.SetItemIndex(3);
        const QImage image = list.viewport()->grab().toImage();
        const QRgb highlight = list.palette().color(QPalette::Highlight).rgb();
        const QRect selected = list.ItemRect(3);
        // A point near the right edge, past the end of "Item 3", shows the background and not a
        // letter.
        QCOMPARE(image.pixel(selected.right() - 1, selected.center().y()), highlight);
        const QRect other = list.ItemRect(4);
        QVERIFY(image.pixel(other.right() - 1, other.center().y()) != highlight);
    }

    void theListIsAnAccessibleListOfItsItems()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        list.Items()->Add(TestText::Ansi(QByteArray("first\r\n", 7)));
        list.Items()->Add(TestText::Ansi(QByteArray("\0zero", 5)));
        list.Items()->Add(TestText::Ansi("\xCF\xF0\xE8\xE2\xE5\xF2"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *child = iface->child(i);
            QVERIFY(child);
            QCOMPARE(child->role(), QAccessible::ListItem);
            QCOMPARE(child->text(QAccessible::Name), list.DisplayText(i));
            QCOMPARE(iface->indexOfChild(child), i);
            QCOMPARE(child->parent(), iface);
            // Asked again, the same interface: children are made once and kept.
            QCOMPARE(iface->child(i), child);
        }
        QCOMPARE(iface->child(2)->text(QAccessible::Name), QStringLiteral("Привет"));
        QVERIFY(!iface->child(3));

        fill(list, 100);
        QCOMPARE(iface->childCount(), list.Items()->Count());
        QCOMPARE(iface->child(102)->text(QAccessible::Name), QStringLiteral("Item 99"));

        // The id is kept rather than the pointer, which would dangle once Clear() has destroyed
        // the interface; looking up the id then gives null.
        const QAccessible::Id stale = QAccessible::uniqueId(iface->child(0));
        list.Items()->Clear();
        QCOMPARE(iface->childCount(), 0);
        QVERIFY(!iface->child(0));
        QVERIFY(!QAccessible::accessibleInterface(stale));
        list.Items()->Add(TestText::Ansi("new first"));
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("new first"));
    }

    void anAccessibleItemTellsItsPlaceAndSelection()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setFocus();
        list.SetItemIndex(4);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&list);

        QAccessibleInterface *selected = iface->child(4);
        QVERIFY(selected->state().selected);
        // Compared with hasFocus() and not with true, since the window system may not give a test
        // window the focus.
        QCOMPARE(selected->state().focused, list.hasFocus());
        QVERIFY(!selected->state().offscreen);
        QVERIFY(!iface->child(5)->state().selected);
        const QRect row = list.ItemRect(4);
        // Accessible rectangles are in screen coordinates, ItemRect() in those of the viewport;
        // childAt() below takes screen coordinates as well.
        QCOMPARE(selected->rect(), QRect(list.viewport()->mapToGlobal(row.topLeft()), row.size()));
        const QPoint centre = selected->rect().center();
        QCOMPARE(iface->childAt(centre.x(), centre.y()), selected);

        QAccessibleInterface *below = iface->child(50);
        QVERIFY(below->state().offscreen);
        QVERIFY(below->rect().isEmpty());

        // A screen reader can select an item too.
        QAccessibleActionInterface *actions = below->actionInterface();
        QVERIFY(actions);
        // The press selects item 50 and also scrolls it into view; the interface obtained before
        // it reads the new state.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(list.ItemIndex(), 50);
        QVERIFY(below->state().selected);
        QVERIFY(!below->state().offscreen);
    }

    void copyPutsWhatTheSharedRulesSay_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<int>("key");
        for (const SharedRules::CopiedTextCase &c : SharedRules::CopiedTextCases) {
            QTest::addRow("%s, Ctrl+C", c.name.data())
                << TestText::Bytes(c.bytes) << TestText::Utf8(c.copied) << int(Qt::Key_C);
            QTest::addRow("%s, Ctrl+Insert", c.name.data())
                << TestText::Bytes(c.bytes) << TestText::Utf8(c.copied) << int(Qt::Key_Insert);
        }
    }

    void copyPutsWhatTheSharedRulesSay()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, copied);
        QFETCH(int, key);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        // The neighbours would show in the clipboard if the wrong item or more than one were
        // copied, and clearing it first keeps text from an earlier row from passing.
        list.Items()->Add(TestText::Ansi("before"));
        list.Items()->Add(TestText::Ansi(item));
        list.Items()->Add(TestText::Ansi("after"));
        list.SetItemIndex(1);
        QGuiApplication::clipboard()->clear();

        QTest::keyClick(&list, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(clipboardText(), copied);
        QCOMPARE(list.ItemIndex(), 1);
    }

    void withNothingSelectedCopyLeavesTheClipboard()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        QGuiApplication::clipboard()->setText("kept");
        QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
        fill(list, 3);
        QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(&list, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clipboardText(), QString("kept"));
        QCOMPARE(list.ItemIndex(), -1);
    }

    void theMenuOffersBothEntriesGreyedWhenTheyCannotRun_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("entries");
        // `one` is for the entry that copies the selected item, `all` for the one that copies them
        // all; the first needs a selection, the second just an item in the list.
        const auto entries = [](bool one, bool all) {
            return QStringList{QString("&Копировать|Ctrl+C|") + (one ? "on" : "off"),
                               QString("Копировать &всё||") + (all ? "on" : "off")};
        };
        QTest::newRow("empty list") << 0 << -1 << entries(false, false);
        QTest::newRow("items, none selected") << 3 << -1 << entries(false, true);
        QTest::newRow("an item selected") << 3 << 1 << entries(true, true);
    }

    void theMenuOffersBothEntriesGreyedWhenTheyCannotRun()
    {
        QFETCH(int, items);
        QFETCH(int, selected);
        QFETCH(QStringList, entries);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        fill(list, items);
        list.SetItemIndex(selected);
        // The caller owns the menu, which is built here without being shown.
        const std::unique_ptr<QMenu> menu(list.CreateContextMenu());
        QCOMPARE(entriesOf(menu.get()), entries);
    }

    void theRightButtonSelectsTheRowAndOpensTheMenuThere()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 100);
        QVERIFY(caughtUp(list));
        list.verticalScrollBar()->setValue(20);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        const QPoint at(20, 3 * list.ItemHeight() + list.ItemHeight() / 2);
        QStringList entries;
        QPoint shownAt;
        // The toolkit follows the press with the request for a menu at the pointer.
        withMenu(
            [&] {
                QTest::mousePress(list.viewport(), Qt::RightButton, {}, at);
                QContextMenuEvent request(QContextMenuEvent::Mouse, at,
                                          list.viewport()->mapToGlobal(at));
                QApplication::sendEvent(list.viewport(), &request);
                QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, at);
            },
            [&](QMenu *menu) {
                if (menu) {
                    // Copied now, as the menu may be gone when withMenu() returns. With no menu
                    // the entries stay empty and the comparison below fails.
                    entries = entriesOf(menu);
                    shownAt = menu->pos();
                }
            });
        QCOMPARE(list.ItemIndex(), 23);
        QCOMPARE(list.TopIndex(), 20);
        QCOMPARE(entries, QStringList({"&Копировать|Ctrl+C|on", "Копировать &всё||on"}));
        QCOMPARE(shownAt, list.viewport()->mapToGlobal(at));
    }

    void keysOpenTheMenuAtTheSelectedItem_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void keysOpenTheMenuAtTheSelectedItem()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        sizeForRows(list, Rows);
        fill(list, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.SetItemIndex(4);

        int menus = 0;
        QPoint shownAt;
        withMenu([&] { QTest::keyClick(&list, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); },
                 [&](QMenu *menu) {
                     // withMenu() calls this once, so the count ends as 1 when a menu came and 0
                     // when none did.
                     menus += menu != nullptr;
                     if (menu)
                         shownAt = menu->pos();
                 });
        QCOMPARE(menus, 1);
        const QRect item = list.ItemRect(4);
        QVERIFY(QRect(list.viewport()->mapToGlobal(item.topLeft()), item.size()).contains(shownAt));
        QCOMPARE(list.ItemIndex(), 4);
    }

    void theAcceleratorsRunTheEntries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("copied");
        QTest::newRow("к: the selected item") << "к"
                                              << "Привет, мир\r\n";
        // Nothing is put between the items: the break after the first is its own CR LF. The NUL
        // becomes the symbol ␀ and the tab stays.
        QTest::newRow("в: every item, as it arrived") << "в"
                                                      << "Привет, мир\r\na␀b\tc";
    }

    void theAcceleratorsRunTheEntries()
    {
        QFETCH(QString, typed);
        QFETCH(QString, copied);
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        list.Items()->Add(TestText::Ansi(TestText::ToAnsi("Привет, мир\r\n")));
        list.Items()->Add(TestText::Ansi(QByteArray("a\0b\tc", 5)));
        list.SetItemIndex(0);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QGuiApplication::clipboard()->clear();

        // Qt's key code for such a letter is the Unicode value of its capital: к (U+043A) is sent
        // as К (U+041A). Running an entry closes the menu, so withMenu() has no need of Escape.
        withMenu([&] { list.ShowContextMenu(); },
                 [&](QMenu *menu) {
                     // A letter as the Russian layout types it.
                     if (menu)
                         QTest::sendKeyEvent(QTest::Click, menu,
                                             Qt::Key(typed.toUpper()[0].unicode()), typed,
                                             Qt::NoModifier);
                 });
        QCOMPARE(clipboardText(), copied);
    }

    void copyingAllKeepsEveryCharacterAcrossTheBlocks()
    {
        TListBox listBox;
        ListView &list = *QtForms::Widget(&listBox);
        // The second item runs across a block edge, the third starts in the next block.
        const qsizetype filler = TListBoxStore::BlockSize - 3;
        list.Items()->Add(TestText::Ansi(QByteArray(filler, 'x')));
        list.Items()->Add(TestText::Ansi(TestText::ToAnsi("Привет, мир\r\n")));
        list.Items()->Add(TestText::Ansi(QByteArray("a\0b\tc", 5)));
        list.Copy(ListCopy::Command::All);
        const QString all = clipboardText();
        // One character for each byte: 13 + 5 = 18 after the filler, with the NUL as one symbol.
        QCOMPARE(all.size(), filler + 18);
        QVERIFY(all.first(filler) == QString(filler, 'x'));
        QCOMPARE(all.sliced(filler), QString("Привет, мир\r\na␀b\tc"));
    }

    void itemInterfacesGoWithTheList()
    {
        auto list = std::make_unique<TListBox>();
        fill(*QtForms::Widget(list.get()), 10);
        QAccessibleInterface *iface =
            QAccessible::queryAccessibleInterface(QtForms::Widget(list.get()));
        // Asking for child 7 makes its interface though the box is never shown. Destroying the box
        // must destroy that interface too, so that its id no longer finds anything.
        const QAccessible::Id item = QAccessible::uniqueId(iface->child(7));
        QVERIFY(QAccessible::accessibleInterface(item));
        list.reset();
        QVERIFY(!QAccessible::accessibleInterface(item));
    }

private:
    std::unique_ptr<TApplication> application_;
};

QTEST_MAIN(TestListBox)
#include "tst_ListBox.moc"
