#pragma once

#include <QtGlobal>

class InputLine;

// What a screen reader is told of an input line's cursor and selection: each change once, as it
// happens, and, when the line gains the focus, the focus first and then both as they stand.
//
// A screen reader takes a caret move that comes before a field's focus for a silent change and
// then drops the focus, with the field's label. Qt tells the focus of a widget only once its
// focus-in handler has returned, so what the line does on gaining the focus (selecting its
// text) is held back and told after it.
class InputLineNews
{
public:
    explicit InputLineNews(InputLine &line) : line_(line) {}

    // The focus is coming: nothing is told until it has come.
    void FocusComing() { holding_ = true; }
    // The focus has come. The cursor and the selection are owed: told with the line's next
    // change or in the event loop's next turn, whichever is first, after Qt's own focus event
    // (which a menu closed tells too, when one of its items had taken the focus).
    void FocusCame();

    // After a move of the cursor or the selection, or an edit: what changed since last told, or
    // all of it when owed.
    void Changed();
    // Before the news of an edit: what is owed, as it stood.
    void BeforeEdit();

private:
    void tell();
    void tellOwed();

    InputLine &line_;
    bool holding_ = false;
    bool owed_ = false;
    // As last told: the cursor -1 before anything was, the selection's ends -1 with none.
    qsizetype cursor_ = -1;
    qsizetype start_ = -1;
    qsizetype end_ = -1;
};
