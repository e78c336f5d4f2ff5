#include "InputLine.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>

namespace {

// A line of words long enough that no window of it shows more than a sliver.
QString longLine(qsizetype size)
{
    // The numbers make each word different, so a view or a query that lands in the wrong place
    // shows in the comparison. The size counts UTF-16 units, and the last word may be cut short.
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; text.size() < size; ++i)
        text += QStringLiteral("слово%1 ").arg(i);
    text.truncate(size);
    return text;
}

// Typed as a keyboard layout delivers it: one key event a character, whatever the script.
void type(QWidget *widget, const QString &text)
{
    // This walks UTF-16 units, so a character beyond the BMP would arrive as two key events; the
    // tests type none. The events go straight to the widget, past the shortcut handling that
    // QTest's own key functions go through first.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Keys as written in the table: 'text' is typed, <Name> is a standard key sequence, anything
// else is a portable key sequence ("Shift+Left").
void press(QWidget *widget, const QString &keys)
{
    static const QHash<QString, QKeySequence::StandardKey> standard = {
        {"<Undo>", QKeySequence::Undo},   {"<Redo>", QKeySequence::Redo},
        {"<Cut>", QKeySequence::Cut},     {"<Copy>", QKeySequence::Copy},
        {"<Paste>", QKeySequence::Paste}, {"<SelectAll>", QKeySequence::SelectAll},
    };
    // Tokens are split at blanks, so quoted text cannot hold one. For 'bcd' with its quotes, five
    // characters long, mid(1, 3) leaves bcd.
    for (const QString &token : keys.split(u' ', Qt::SkipEmptyParts)) {
        if (token.startsWith(u'\''))
            type(widget, token.mid(1, token.size() - 2));
        else if (standard.contains(token))
            QTest::keySequence(widget, QKeySequence(standard.value(token)));
        else
            QTest::keySequence(widget, QKeySequence::fromString(token));
    }
}

// Whether the cursor is drawn inside the line.
bool cursorInView(const InputLine &line)
{
    // Judged by the centre, so a cursor whose edge overlaps the border still counts as in view.
    return line.contentsRect().contains(line.cursorRect().center());
}

} // namespace

class tst_InputLine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new line each time, so that no undo history, selection or scroll position carries over
        // from the test before.
        line_ = std::make_unique<InputLine>();
        line_->resize(200, 21);
        line_->show();
        line_->activateWindow();
        line_->setFocus();
        // The window's shortcuts work only while it is active. If activation fails here, the test
        // itself is not run.
        QVERIFY(QTest::qWaitForWindowActive(line_.get()));
        // The clipboard belongs to the whole process and would otherwise keep what an earlier test
        // copied.
        QGuiApplication::clipboard()->clear();
    }

    void cleanup() { line_.reset(); }

    void editingKeys_data()
    {
        QTest::addColumn<QString>("text");
        // Both cursor columns count UTF-16 units, not visible characters: the accented text and
        // the one with the surrogate pair are each 3 long.
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("resultCursor");
        QTest::addColumn<QString>("selected");
        const QString accented = QStringLiteral("e\u0301x");  // e, combining acute, x
        const QString astral = QStringLiteral("a\U0001F600"); // a surrogate pair after "a"

        QTest::newRow("typing at the cursor") << "ac" << 1 << "'b'"
                                              << "abc" << 2 << "";
        QTest::newRow("typing replaces the selection") << "hello" << 0 << "Shift+End 'я'"
                                                       << "я" << 1 << "";
        // From 2, after the accent, Backspace removes the accent alone and leaves the "e"; Delete
        // from 0, below, takes the letter and its accent together.
        QTest::newRow("backspace takes one code point") << accented << 2 << "Backspace"
                                                        << "ex" << 1 << "";
        QTest::newRow("backspace takes a surrogate pair whole") << astral << 3 << "Backspace"
                                                                << "a" << 1 << "";
        QTest::newRow("delete takes a whole cluster") << accented << 0 << "Del"
                                                      << "x" << 0 << "";
        QTest::newRow("right crosses a cluster") << accented << 0 << "Right" << accented << 2 << "";
        QTest::newRow("left crosses a surrogate pair")
            << astral << 3 << "Left" << astral << 1 << "";
        // The selection covers 0 to 2, and the plain Right only drops it with the cursor at 2; it
        // does not move on to 3.
        QTest::newRow("right with a selection goes to its end")
            << "abcd" << 0 << "Shift+Right Shift+Right Right"
            << "abcd" << 2 << "";
        QTest::newRow("shift+left selects backwards") << "abcd" << 4 << "Shift+Left Shift+Left"
                                                      << "abcd" << 2 << "cd";
        QTest::newRow("word right lands on the next word") << "one two.three" << 0 << "Ctrl+Right"
                                                           << "one two.three" << 4 << "";
        // From 4 the first press stops at the dot, 7, and the second just after it, 8.
        QTest::newRow("word right stops at separators")
            << "one two.three" << 4 << "Ctrl+Right Ctrl+Right"
            << "one two.three" << 8 << "";
        QTest::newRow("word left") << "one two" << 7 << "Ctrl+Left"
                                   << "one two" << 4 << "";
        QTest::newRow("shift+word left selects the word") << "one two" << 7 << "Ctrl+Shift+Left"
                                                          << "one two" << 4 << "two";
        // Backwards the blank before the word stays, giving "one "; forwards, in the next row, the
        // blank after the word goes with it, giving "two".
        QTest::newRow("ctrl+backspace takes the word") << "one two" << 7 << "Ctrl+Backspace"
                                                       << "one " << 4 << "";
        QTest::newRow("ctrl+delete takes the word") << "one two" << 0 << "Ctrl+Del"
                                                    << "two" << 0 << "";
        QTest::newRow("home, then shift+end") << "abc" << 1 << "Home Shift+End"
                                              << "abc" << 3 << "abc";
        QTest::newRow("select all, then type") << "abc" << 1 << "<SelectAll> 'x'"
                                               << "x" << 1 << "";
        // Three typed characters make one undo step, whereas each Backspace, two rows below, is a
        // step of its own: "abc" shrinks to "a", and one undo gives "ab".
        QTest::newRow("undo takes typing back at once") << "a" << 1 << "'bcd' <Undo>"
                                                        << "a" << 1 << "";
        QTest::newRow("redo") << "a" << 1 << "'bc' <Undo> <Redo>"
                              << "abc" << 3 << "";
        QTest::newRow("undo restores a deletion") << "abc" << 3 << "Backspace Backspace <Undo>"
                                                  << "ab" << 2 << "";
        // Removing the selection and typing over it are undone together. The cursor returns to the
        // end, 3, but the selection is not restored.
        QTest::newRow("undo restores replaced text") << "abc" << 0 << "<SelectAll> 'x' <Undo>"
                                                     << "abc" << 3 << "";
        QTest::newRow("enter is left to the window") << "abc" << 1 << "Return"
                                                     << "abc" << 1 << "";
        QTest::newRow("cut, then paste elsewhere") << "abc" << 0 << "Shift+Right <Cut> End <Paste>"
                                                   << "bca" << 3 << "";
        QTest::newRow("copy, then paste") << "abc" << 0 << "<SelectAll> <Copy> End <Paste>"
                                          << "abcabc" << 6 << "";
    }

    void editingKeys()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        line_->setText(text);
        // This has to follow setText(), which leaves the cursor at the end of the new text.
        line_->setCursorPosition(cursor);
        press(line_.get(), keys);
        QTEST(line_->text(), "result");
        // The cast is needed because the column holds int, and QTEST compares only values of the
        // column's own type.
        QTEST(int(line_->cursorPosition()), "resultCursor");
        QTEST(line_->selectedText(), "selected");
    }

    void theLinesKeysComeBeforeTheWindowsShortcuts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("resultCursor");
        QTest::addColumn<bool>("windowsShortcut");
        // The X key without Shift types a small "x".
        QTest::newRow("typing") << "X"
                                << "axbc" << 2 << false;
        QTest::newRow("a character left") << "Left"
                                          << "abc" << 0 << false;
        QTest::newRow("a word right") << "Ctrl+Right"
                                      << "abc" << 3 << false;
        QTest::newRow("backspace") << "Backspace"
                                   << "bc" << 0 << false;
        QTest::newRow("select all") << "Ctrl+A"
                                    << "abc" << 3 << false;
        QTest::newRow("undo") << "Ctrl+Z"
                              << "" << 0 << false;
        QTest::newRow("a key that edits nothing") << "F5"
                                                  << "abc" << 1 << true;
    }

    void theLinesKeysComeBeforeTheWindowsShortcuts()
    {
        QFETCH(QString, key);
        line_->setText(QString());
        // Typed rather than set, so that the Ctrl+Z row has something to take back; setText()
        // would leave no history.
        type(line_.get(), QStringLiteral("abc"));
        line_->setCursorPosition(1);
        QAction shortcut;
        shortcut.setShortcut(QKeySequence::fromString(key));
        line_->addAction(&shortcut);
        int fired = 0;
        connect(&shortcut, &QAction::triggered, [&fired] { ++fired; });
        // QTest first offers the key to the line as a shortcut override. If the line accepts it,
        // the key arrives as an ordinary press; if not, as with F5, the action is triggered.
        QTest::keySequence(line_.get(), QKeySequence::fromString(key));
        QTEST(line_->text(), "result");
        QTEST(int(line_->cursorPosition()), "resultCursor");
        QTEST(fired == 1, "windowsShortcut");
    }

    void theMenusKeysDoWhatItsEntriesDo()
    {
        // Each entry's key, pressed in the line, leaves it and the clipboard as the entry does.
        const auto menuOf = [this] {
            // Each call makes a menu that the caller owns. The loop asks for it after
            // prepareForTheMenu(), so it is built from the very state its entry is to act on.
            return std::unique_ptr<QMenu>(line_->createStandardContextMenu());
        };
        QStringList keys;
        const qsizetype entries = menuOf()->actions().size();
        for (qsizetype i = 0; i < entries; ++i) {
            prepareForTheMenu();
            QKeySequence key;
            {
                // The menu is gone at the end of this block, before the key is pressed, so it is
                // the line that must answer the key and not the menu's action.
                const std::unique_ptr<QMenu> menu = menuOf();
                QAction *entry = menu->actions()[i];
                // Separators and entries without a key have nothing to compare; the list checked
                // at the end shows that no expected entry was passed over here.
                if (entry->isSeparator() || entry->shortcut().isEmpty())
                    continue;
                QVERIFY(entry->isEnabled());
                key = entry->shortcut();
                // Without the mnemonic mark, an entry "&Undo" with its key is noted as "Undo
                // Ctrl+Z".
                keys << entry->text().remove(u'&') + u' ' + key.toString();
                entry->trigger();
            }
            const QStringList byEntry = state();
            // The entry has already changed the line and the clipboard, so the key must start
            // again from the same state.
            prepareForTheMenu();
            QTest::keySequence(line_.get(), key);
            QCOMPARE(state(), byEntry);
        }
        // The platform's standard keys, the first of each where it has several.
        const auto standard = [](QKeySequence::StandardKey key) {
            return QKeySequence(key).toString();
        };
        // This also keeps the loop honest: a menu with no keys at all would have compared nothing
        // and passed.
        QCOMPARE(keys, QStringList({"Undo " + standard(QKeySequence::Undo),
                                    "Redo " + standard(QKeySequence::Redo),
                                    "Cut " + standard(QKeySequence::Cut),
                                    "Copy " + standard(QKeySequence::Copy),
                                    "Paste " + standard(QKeySequence::Paste),
                                    "Select All " + standard(QKeySequence::SelectAll)}));
    }

    void pastedTextIsKeptWhole()
    {
        // The length, 8, is given because the text holds a zero character, at which a search for
        // the end would stop before "d".
        const QString pasted = QString::fromUtf16(u"a\r\nb\tc\0d", 8);
        QGuiApplication::clipboard()->setText(pasted);
        line_->setText(QStringLiteral("[]"));
        line_->setCursorPosition(1);
        QTest::keySequence(line_.get(), QKeySequence::Paste);
        QCOMPARE(line_->text(), QStringLiteral("[") + pasted + QStringLiteral("]"));
    }

    void aProgramsTextForgetsTheHistory()
    {
        type(line_.get(), QStringLiteral("typed"));
        // Text set by the program clears the undo history, so the undo below must not bring
        // "typed" back.
        line_->setText(QString());
        QTest::keySequence(line_.get(), QKeySequence::Undo);
        QCOMPARE(line_->text(), QString());
    }

    void theViewFollowsTheCursorThroughALongLine()
    {
        const QString text = longLine(1 << 20);
        line_->setText(text);
        // The cursor is at the end after setText(), so the view must show the tail. Fewer than 200
        // characters fit in 200 pixels, hence the margin.
        QVERIFY(line_->firstVisible() > text.size() - 200);
        QVERIFY(cursorInView(*line_));

        QTest::keyClick(line_.get(), Qt::Key_Home);
        QCOMPARE(line_->firstVisible(), 0);
        QVERIFY(cursorInView(*line_));

        const qsizetype middle = text.size() / 2;
        line_->setCursorPosition(middle);
        QVERIFY(cursorInView(*line_));
        type(line_.get(), QStringLiteral("Z"));
        // The three characters are the one before the cursor, the new "Z", and the one that stood
        // at the middle before.
        QCOMPARE(line_->text().mid(middle - 1, 3), text.mid(middle - 1, 1) + u'Z' + text[middle]);
        QVERIFY(cursorInView(*line_));
        QVERIFY(line_->firstVisible() > middle - 200 && line_->firstVisible() <= middle);

        QTest::keyClick(line_.get(), Qt::Key_End);
        QVERIFY(cursorInView(*line_));
        // More steps than the view has characters, so the cursor must pass the left edge and pull
        // the view back with it.
        for (int i = 0; i < 300; ++i)
            QTest::keyClick(line_.get(), Qt::Key_Left);
        QVERIFY(cursorInView(*line_));
        // The typed "Z" made the line one longer than text, so End stood at size + 1.
        QCOMPARE(line_->cursorPosition(), text.size() + 1 - 300);
    }

    void textTakenAwayAtTheEndBringsBackWhatWasBefore()
    {
        line_->setText(QString(300, u'x'));
        QVERIFY(line_->firstVisible() > 0);
        // The arguments are start and length: 10 to 300 is selected, and 10 characters remain.
        // They fit in the view, so a scroll position kept from before would hide them.
        line_->setSelection(10, 290);
        QTest::keyClick(line_.get(), Qt::Key_Delete);
        QCOMPARE(line_->text(), QString(10, u'x'));
        QCOMPARE(line_->firstVisible(), 0);
    }

    void theWindowInViewIsWhatIsDrawn()
    {
        // Scrolled to the end of a long line, the line looks as one that holds only the part
        // from the first character in view.
        const QString text = longLine(1 << 16);
        line_->setText(text);
        // Without the focus no cursor or focus mark is drawn, as in the line below, which is never
        // shown; otherwise the images would differ.
        line_->clearFocus();
        InputLine tail;
        tail.resize(line_->size());
        tail.setText(text.mid(line_->firstVisible()));
        // The tail must fit without scrolling, or it would not be a fair picture to compare with.
        QCOMPARE(tail.firstVisible(), 0);
        QCOMPARE(line_->grab().toImage(), tail.grab().toImage());

        InputLine empty;
        empty.resize(line_->size());
        // Guards against two blank images passing as equal.
        QVERIFY(empty.grab().toImage() != tail.grab().toImage());
    }

    void clickingPlacesTheCursor()
    {
        const QString text = longLine(1 << 16);
        line_->setText(text);
        // Close to the end, and so in view, because setText() left the cursor there.
        const qsizetype target = text.size() - 5;
        const QRect rect = line_->characterRect(target);
        QVERIFY(rect.isValid());
        // One pixel inside the left edge is in the character's left half, so the cursor goes
        // before it and not after.
        QTest::mouseClick(line_.get(), Qt::LeftButton, {},
                          QPoint(rect.left() + 1, rect.center().y()));
        QCOMPARE(line_->cursorPosition(), target);
        QVERIFY(!line_->hasSelectedText());
    }

    void draggingSelects()
    {
        line_->setText(QStringLiteral("abcdef"));
        const auto at = [this](int i) {
            const QRect r = line_->characterRect(i);
            return QPoint(r.left() + 1, r.center().y());
        };
        QTest::mousePress(line_.get(), Qt::LeftButton, {}, at(1));
        // The held left button must be in the event's button state, or the move would be mere
        // hovering. From before character 1 to before character 4 selects "bcd".
        QMouseEvent move(QEvent::MouseMove, at(4), line_->mapToGlobal(at(4)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(line_.get(), &move);
        QTest::mouseRelease(line_.get(), Qt::LeftButton, {}, at(4));
        QCOMPARE(line_->selectedText(), QStringLiteral("bcd"));
    }

    void doubleClickSelectsAWord()
    {
        line_->setText(QStringLiteral("one two three"));
        // Character 5 is the "w" in the middle of "two", so the word's bounds have to be found in
        // both directions.
        const QRect r = line_->characterRect(5);
        QTest::mouseDClick(line_.get(), Qt::LeftButton, {}, r.center());
        QCOMPARE(line_->selectedText(), QStringLiteral("two"));
    }

    void inputMethodsComposeThenCommit()
    {
        line_->setText(QStringLiteral("ab"));
        line_->setCursorPosition(1);
        // Composed text is only displayed, with its own cursor after both letters, and must stay
        // out of text() until it is committed.
        QInputMethodEvent composing(QStringLiteral("ни"),
                                    {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
        QApplication::sendEvent(line_.get(), &composing);
        QCOMPARE(line_->text(), QStringLiteral("ab"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("ни"));
        QApplication::sendEvent(line_.get(), &commit);
        QCOMPARE(line_->text(), QStringLiteral("aниb"));
        QCOMPARE(line_->cursorPosition(), 3);
        QInputMethodEvent replace;
        // The replacement is counted from the cursor: at 3, a start of -2 and a length of 2 cover
        // 1 to 3, the two letters just committed.
        replace.setCommitString(QStringLiteral("Ы"), -2, 2);
        QApplication::sendEvent(line_.get(), &replace);
        QCOMPARE(line_->text(), QStringLiteral("aЫb"));
    }

    void inputMethodsSeeTheTextNearTheCursor()
    {
        const QString text = longLine(1 << 20);
        line_->setText(text);
        const qsizetype cursor = text.size() / 2;
        line_->setCursorPosition(cursor);
        const QString around = line_->inputMethodQuery(Qt::ImSurroundingText).toString();
        const int at = line_->inputMethodQuery(Qt::ImCursorPosition).toInt();
        // Input methods may ask often, so they get a limited piece around the cursor and not the
        // million characters. ImCursorPosition counts within that piece, which therefore starts at
        // cursor - at in the line.
        QVERIFY(around.size() < 4096);
        QCOMPARE(around, text.mid(cursor - at, around.size()));
        QCOMPARE(line_->inputMethodQuery(Qt::ImAbsolutePosition).toLongLong(), cursor);
        QVERIFY(cursorInView(*line_));
        QVERIFY(line_->rect().contains(
            line_->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
    }

    void screenReadersReadAndEditTheText()
    {
        const QString text = longLine(1 << 20);
        line_->setText(text);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(line_.get());
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().editable);
        QAccessibleTextInterface *textIface = iface->textInterface();
        QVERIFY(textIface);
        QCOMPARE(textIface->characterCount(), int(text.size()));
        QCOMPARE(textIface->cursorPosition(), int(text.size()));
        QCOMPARE(textIface->text(100, 110), text.mid(100, 10));

        // A word deep inside the line: "слово<n>" with its trailing blank, as Qt counts words.
        const int deep = int(text.indexOf(QStringLiteral("слово50000 ")));
        QVERIFY(deep > 0);
        int start = -1;
        int end = -1;
        // Asked from two characters into the word, so its start has to be found by going back.
        const QString word =
            textIface->textAtOffset(deep + 2, QAccessible::WordBoundary, &start, &end);
        QCOMPARE(word, text.mid(start, end - start));
        QCOMPARE(start, deep);
        QVERIFY(text.mid(start, end - start).startsWith(QStringLiteral("слово50000")));

        // The first argument is the number of the selection, followed by start and end, unlike the
        // line's own setSelection() with its start and length: 2 to 5 is three characters.
        textIface->setSelection(0, 2, 5);
        QCOMPARE(line_->selectedText(), text.mid(2, 3));
        // The first five characters, "слово", become "X", so the line now begins with "X0 ".
        iface->editableTextInterface()->replaceText(0, 5, QStringLiteral("X"));
        QCOMPARE(line_->text().left(3), QStringLiteral("X") + text.mid(5, 2));
        // Moving the cursor also brings the start of the line into view, which the rectangle of
        // character 0 needs.
        textIface->setCursorPosition(0);
        QCOMPARE(line_->cursorPosition(), 0);
        const QRect first = textIface->characterRect(0);
        QVERIFY(first.isValid());
        QCOMPARE(textIface->offsetAtPoint(QPoint(first.left() + 1, first.center().y())), 0);
    }

private:
    // Something to undo and to redo, a selection and text on the clipboard: every entry of the
    // menu has something to do.
    void prepareForTheMenu()
    {
        line_->setText(QStringLiteral("a"));
        type(line_.get(), QStringLiteral("b"));
        // Moving the cursor splits the typing into two undo steps. "ab" becomes "acb", and the
        // undo removes only the "c": that leaves "c" to redo and "b" to undo.
        QTest::keyClick(line_.get(), Qt::Key_Left);
        type(line_.get(), QStringLiteral("c"));
        QTest::keySequence(line_.get(), QKeySequence::Undo);
        line_->setSelection(0, 1);
        QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    }

    QStringList state() const
    {
        // The clipboard is part of the state because Copy changes nothing else: "XY" gives way to
        // the selected "a".
        return {line_->text(), QString::number(line_->cursorPosition()), line_->selectedText(),
                QGuiApplication::clipboard()->text()};
    }

    std::unique_ptr<InputLine> line_;
};

QTEST_MAIN(tst_InputLine)
#include "tst_InputLine.moc"
