/*
 * Checks how a line of text, its cursor, its selection and its undo history change under editing.
 * Cases are mostly written as texts marked with '|' and '^': marked() builds an input from one,
 * the commands or steps of the case run on it, and marks() writes the result back in the same
 * form, so that text, cursor and anchor are compared at once. The remaining checks read the input
 * or its outcomes directly. The input is a local variable of the test method, so no state passes
 * from one case to the next.
 */
#include "InputText.h"

#include <QTest>

// The text of an input line edited by its commands, with no control, event or clipboard.
// A case writes a text with its cursor as '|' and, when something is selected, the selection's
// other end as '^' (neither appears in the texts themselves).

namespace {

// A mark is not added to the text, so the text's length when the mark is met is its position. For
// "a^bc|d" the anchor becomes 1 and the cursor 3. The string must hold a '|', because the cursor
// otherwise stays at -1.
InputText marked(const QString &marks)
{
    QString text;
    qsizetype cursor = -1;
    qsizetype anchor = -1;
    for (const QChar c : marks) {
        if (c == u'|')
            cursor = text.size();
        else if (c == u'^')
            anchor = text.size();
        else
            text += c;
    }
    InputText input;
    static_cast<void>(input.setText(text));
    // The text goes in first, since the positions count within it. Without a '^' the cursor serves
    // as both ends, which is an empty selection. setText() also clears the history, so an undo in
    // a case cannot reach back past the starting text.
    static_cast<void>(input.select(anchor < 0 ? cursor : anchor, cursor));
    return input;
}

// The inverse of marked(). The mark further to the right is inserted first, because an insertion
// shifts what follows it: with anchor 1 and cursor 3 in "abcd", '|' at 3 gives "abc|d" and then
// '^' at 1 gives "a^bc|d". When both ends meet, only '|' is written.
QString marks(const InputText &input)
{
    QString text = input.text();
    const auto markAt = [&](qsizetype at, QChar mark) { text.insert(at, mark); };
    if (input.anchor() > input.cursor())
        markAt(input.anchor(), u'^');
    markAt(input.cursor(), u'|');
    if (input.anchor() < input.cursor())
        markAt(input.anchor(), u'^');
    return text;
}

// Steps as the user takes them: 'abc' types three characters one by one, "abc" inserts them
// at once (as a paste does), any other word is a command.
void take(InputText &input, const QString &steps)
{
    static const QHash<QString, EditCommand> commands = {
        {"undo", EditCommand::Undo},
        {"redo", EditCommand::Redo},
        {"left", EditCommand::MoveToPreviousChar},
        {"backspace", EditCommand::DeletePreviousChar},
        {"delete", EditCommand::DeleteNextChar},
    };
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        const QString inner = step.mid(1, step.size() - 2);
        if (step.startsWith(u'\'')) {
            // One insert() for one UTF-16 unit: it is these single-character calls that the undo
            // history joins into a group, as undoGroups() shows.
            for (const QChar c : inner)
                static_cast<void>(input.insert(QString(c)));
        } else if (step.startsWith(u'"')) {
            static_cast<void>(input.insert(inner));
        } else {
            // An unknown word must stop here, as value() would give a default EditCommand for it.
            // QVERIFY2 leaves only this function; the calling test goes on, already marked as
            // failed.
            QVERIFY2(commands.contains(step), qPrintable(step));
            static_cast<void>(input.apply(commands.value(step)));
        }
    }
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the one with the same
// name plus _data, so the two must be renamed together.
class tst_InputText : public QObject
{
    Q_OBJECT

private slots:
    void commands_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QList<EditCommand>>("commands");
        QTest::addColumn<QString>("after");
        using C = EditCommand;
        // Both strings are two UTF-16 units long, so a step that counted units would stop in their
        // middle.
        const QString e = QStringLiteral("e\u0301");        // e with a combining acute
        const QString smile = QStringLiteral("\U0001F600"); // a surrogate pair

        QTest::newRow("right crosses a cluster")
            << "|" + e + "x" << QList{C::MoveToNextChar} << e + "|x";
        QTest::newRow("left crosses a surrogate pair")
            << "a" + smile + "|" << QList{C::MoveToPreviousChar} << "a|" + smile;
        QTest::newRow("right stops at the end") << "ab|" << QList{C::MoveToNextChar} << "ab|";
        QTest::newRow("left stops at the start") << "|ab" << QList{C::MoveToPreviousChar} << "|ab";
        // With a selection an arrow only collapses it: from cursor 0 and anchor 2 the cursor goes
        // to 2, not to 1.
        QTest::newRow("right goes to the selection's end")
            << "|ab^cd" << QList{C::MoveToNextChar} << "ab|cd";
        QTest::newRow("left goes to the selection's start")
            << "ab^cd|" << QList{C::MoveToPreviousChar} << "ab|cd";
        QTest::newRow("shift+right extends") << "a|bc" << QList{C::SelectNextChar} << "a^b|c";
        QTest::newRow("shift+left takes back")
            << "^abc|" << QList{C::SelectPreviousChar} << "^ab|c";
        // The first step brings the cursor from 2 to the anchor at 1 and empties the selection;
        // the second goes on to 0 while the anchor stays at 1.
        QTest::newRow("shift+left past the anchor")
            << "a^b|c" << QList{C::SelectPreviousChar, C::SelectPreviousChar} << "|a^bc";

        QTest::newRow("word right: past the word and the blanks")
            << "|one   two" << QList{C::MoveToNextWord} << "one   |two";
        QTest::newRow("word right: a word ends at a separator")
            << "one |two.three" << QList{C::MoveToNextWord} << "one two|.three";
        QTest::newRow("word right: a run of separators is a word")
            << "one two|.,three" << QList{C::MoveToNextWord} << "one two.,|three";
        QTest::newRow("word right stops at the end")
            << "one|" << QList{C::MoveToNextWord} << "one|";
        QTest::newRow("word left: back over the blanks and the word")
            << "one two  |" << QList{C::MoveToPreviousWord} << "one |two  ";
        QTest::newRow("word left: to the separator")
            << "one two.|three" << QList{C::MoveToPreviousWord} << "one two|.three";
        // Unlike the single-character move, which goes to the selection's edge, the word move
        // starts at the cursor: 7 goes to 4, not to 0.
        QTest::newRow("word left goes from the cursor, not the selection's start")
            << "^one two|" << QList{C::MoveToPreviousWord} << "one |two";
        QTest::newRow("shift+word right selects")
            << "|one two" << QList{C::SelectNextWord} << "^one |two";
        QTest::newRow("shift+word left selects")
            << "one two|" << QList{C::SelectPreviousWord} << "one |two^";
        QTest::newRow("start, end") << "ab|c" << QList{C::MoveToStart} << "|abc";
        QTest::newRow("end drops the selection") << "^a|bc" << QList{C::MoveToEnd} << "abc|";
        QTest::newRow("select to the start") << "ab|c" << QList{C::SelectToStart} << "|ab^c";
        QTest::newRow("select to the end") << "a|bc" << QList{C::SelectToEnd} << "a^bc|";
        QTest::newRow("select all") << "a|bc" << QList{C::SelectAll} << "^abc|";

        QTest::newRow("delete takes a whole cluster")
            << "|" + e + "x" << QList{C::DeleteNextChar} << "|x";
        // Backspace and delete differ on a cluster: backspace takes off just the accent. The e
        // expected in the result is the plain letter, not the string e above.
        QTest::newRow("backspace takes one code point")
            << e + "|x" << QList{C::DeletePreviousChar} << "e|x";
        QTest::newRow("backspace takes a surrogate pair whole")
            << "a" + smile + "|" << QList{C::DeletePreviousChar} << "a|";
        QTest::newRow("backspace at the start") << "|ab" << QList{C::DeletePreviousChar} << "|ab";
        QTest::newRow("delete at the end") << "ab|" << QList{C::DeleteNextChar} << "ab|";
        QTest::newRow("delete to the end of the word")
            << "|one two" << QList{C::DeleteToEndOfWord} << "|two";
        QTest::newRow("delete to the start of the word")
            << "one two|" << QList{C::DeleteToStartOfWord} << "one |";
        QTest::newRow("delete with a selection") << "a^bc|d" << QList{C::DeleteNextChar} << "a|d";
        QTest::newRow("backspace with a selection")
            << "a|bc^d" << QList{C::DeletePreviousChar} << "a|d";
        // A selection replaces the word as the range to delete, so the "ee" after the cursor
        // stays.
        QTest::newRow("word deletion ahead with a selection")
            << "one t^wo thr|ee" << QList{C::DeleteToEndOfWord} << "one t|ee";
        QTest::newRow("word deletion behind with a selection")
            << "one t|wo thr^ee" << QList{C::DeleteToStartOfWord} << "one t|ee";
        QTest::newRow("delete the line, selected or not") << "ab^c|" << QList{C::DeleteLine} << "|";
        QTest::newRow("delete the selection") << "^ab|c" << QList{C::DeleteSelection} << "|c";
        QTest::newRow("delete the selection, with none")
            << "a|bc" << QList{C::DeleteSelection} << "a|bc";
        // These three leave both text and selection as they were; a Cut that acted here would lose
        // "ab".
        QTest::newRow("the clipboard's commands are the control's")
            << "^ab|c" << QList{C::Cut, C::Copy, C::Paste} << "^ab|c";
    }

    void commands()
    {
        QFETCH(QString, before);
        QFETCH(QList<EditCommand>, commands);
        InputText input = marked(before);
        for (const EditCommand command : commands)
            static_cast<void>(input.apply(command));
        // QTEST compares with the current row's column of that name, so the string must match the
        // one in commands_data().
        QTEST(marks(input), "after");
    }

    // A position lies between characters: the word that touches it on either side is taken, and
    // failing that the single character after it.
    void selectingAWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("after");
        QTest::newRow("the word around") << "one two_2 three" << 5 << "one ^two_2| three";
        QTest::newRow("at the word's start") << "one two" << 4 << "one ^two|";
        QTest::newRow("at the end") << "one two" << 7 << "one ^two|";
        QTest::newRow("right after a word") << "ab  c" << 2 << "^ab|  c";
        QTest::newRow("a blank alone") << "a  b" << 2 << "a ^ |b";
        // One dot is taken, from 2 to 3, though a word move crosses a run of separators in one
        // step.
        QTest::newRow("a separator alone") << "a..b" << 2 << "a.^.|b";
        // The accents are combining marks and count as part of the word, which here spans 2 to 10.
        QTest::newRow("a word with accents") << QStringLiteral("x le\u0301ge\u0300re") << 3
                                             << QStringLiteral("x ^le\u0301ge\u0300re|");
    }

    void selectingAWord()
    {
        QFETCH(QString, text);
        QFETCH(int, at);
        InputText input;
        static_cast<void>(input.setText(text));
        static_cast<void>(input.selectWordAt(at));
        QTEST(marks(input), "after");
    }

    void undoGroups_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("after");
        QTest::newRow("typing is undone at once") << "a|"
                                                  << "'bcd' undo"
                                                  << "a|";
        QTest::newRow("and redone at once") << "a|"
                                            << "'bcd' undo redo"
                                            << "abcd|";
        // The text goes "ab|", "a|b", "ac|b"; as the move closed the first group, the undo takes
        // back only the c.
        QTest::newRow("a move ends the group") << "a|"
                                               << "'b' left 'c' undo"
                                               << "a|b";
        QTest::newRow("the group before the move") << "a|"
                                                   << "'b' left 'c' undo undo"
                                                   << "a|";
        QTest::newRow("each deletion is undone alone") << "abc|"
                                                       << "backspace backspace undo"
                                                       << "ab|";
        QTest::newRow("a deletion ends the group") << "a|"
                                                   << "'bc' backspace 'd' undo undo"
                                                   << "abc|";
        QTest::newRow("typing over a selection, then on") << "^abc|"
                                                          << "'xy' undo"
                                                          << "x|";
        // Undo brings the text back but not its selection; the cursor stands after the restored
        // text.
        QTest::newRow("the replaced text comes back") << "^abc|"
                                                      << "'xy' undo undo"
                                                      << "abc|";
        QTest::newRow("a paste is a step of its own") << "a|"
                                                      << "'b' \"cd\" 'e' undo"
                                                      << "abcd|";
        QTest::newRow("typing joins no paste") << "a|"
                                               << "\"cd\" 'e' undo undo"
                                               << "a|";
        QTest::newRow("typing after undo forgets the redo") << "a|"
                                                            << "'b' undo 'c' redo"
                                                            << "ac|";
        // If c joined the redone b, the undo would go back to "a|".
        QTest::newRow("typing joins no redone step") << "a|"
                                                     << "'b' undo redo 'c' undo"
                                                     << "ab|";
        QTest::newRow("undo with nothing to undo") << "ab|"
                                                   << "undo redo"
                                                   << "ab|";
        // The two deletions leave "ab|"; the undo puts back the d and sets the cursor behind it
        // rather than at 2, where it was.
        QTest::newRow("undo of a deletion in the middle") << "ab|cd"
                                                          << "delete delete undo"
                                                          << "abd|";
    }

    void undoGroups()
    {
        QFETCH(QString, before);
        QFETCH(QString, steps);
        InputText input = marked(before);
        take(input, steps);
        QTEST(marks(input), "after");
    }

    void aNewTextForgetsTheHistory()
    {
        InputText input;
        take(input, "'abc'");
        QVERIFY(input.isUndoAvailable());
        static_cast<void>(input.setText(QStringLiteral("xyz")));
        QVERIFY(!input.isUndoAvailable());
        QVERIFY(!input.isRedoAvailable());
        QCOMPARE(marks(input), QStringLiteral("xyz|"));
    }

    void outcomesSayWhatChanged()
    {
        // What screen readers are told and the view follows.
        using O = InputText::Outcome;
        // Typing over the selection from 1 to 3 is reported as one edit at 1, and its undo as the
        // same edit with removed and inserted exchanged.
        InputText input = marked(QStringLiteral("a^bc|d"));
        const O typed = input.insert(QStringLiteral("x"));
        QCOMPARE(typed.kind, O::Edited);
        QCOMPARE(typed.position, 1);
        QCOMPARE(typed.removed, QStringLiteral("bc"));
        QCOMPARE(typed.inserted, QStringLiteral("x"));

        const O undone = input.undo();
        QCOMPARE(undone.kind, O::Edited);
        QCOMPARE(undone.position, 1);
        QCOMPARE(undone.removed, QStringLiteral("x"));
        QCOMPARE(undone.inserted, QStringLiteral("bc"));

        const O replaced = input.setText(QStringLiteral("new"));
        QCOMPARE(replaced.kind, O::Edited);
        QCOMPARE(replaced.position, 0);
        QCOMPARE(replaced.removed, QStringLiteral("abcd"));
        QCOMPARE(replaced.inserted, QStringLiteral("new"));

        QCOMPARE(input.moveCursor(1, false).kind, O::Moved);
        QCOMPARE(input.moveCursor(1, false).kind, O::Moved); // asked, though nothing moved
        // An empty range removes nothing, and setText() above left no step to undo.
        QCOMPARE(input.remove(1, 1).kind, O::Nothing);
        QCOMPARE(input.undo().kind, O::Nothing);
        QCOMPARE(marks(input), QStringLiteral("n|ew"));
    }

    void movesInALongWordGoInBoundedSteps()
    {
        // A line of one word of a million characters: a word move looks at a bounded stretch.
        InputText input;
        static_cast<void>(input.setText(QString(1 << 20, u'x')));
        // setText() leaves the cursor at the end, so it goes to 0 first.
        static_cast<void>(input.moveCursor(0, false));
        static_cast<void>(input.apply(EditCommand::MoveToNextWord));
        // Reaching 1048576 would mean that the whole word was walked; the exact stopping place is
        // left open. The shift binds tighter than the comparison, so the bound below is 1 << 20.
        QVERIFY(input.cursor() > 0);
        QVERIFY(input.cursor() < 1 << 20);
        static_cast<void>(input.apply(EditCommand::MoveToEnd));
        static_cast<void>(input.apply(EditCommand::MoveToPreviousWord));
        QVERIFY(input.cursor() > 0);
        QVERIFY(input.cursor() < 1 << 20);
    }
};

// No application object is made, so nothing tested here may need one.
QTEST_APPLESS_MAIN(tst_InputText)
#include "tst_InputText.moc"
