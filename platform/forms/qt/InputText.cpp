/*
 * Holds one line of text with a cursor and an anchor, positions counted in UTF-16 units, and edits
 * it. User edits pass through replace, which clamps the range, records an undo entry and puts the
 * cursor after the new text with nothing selected. Undo and redo swap an entry's text with the
 * line's, so one entry serves both directions. The boundary functions supply the positions that
 * apply moves to or deletes up to, and the returned Outcome tells the caller what to show.
 */
#include "InputText.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

namespace {

// Grapheme clusters longer than this are split (no script needs them).
constexpr qsizetype GraphemeReach = 64;
// A word longer than this is crossed in steps of this size.
constexpr qsizetype WordReach = 1 << 16;

bool isWordSeparator(QChar c)
{
    // The separators QTextLayout stops at when moving by words.
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

// Marks count, so a combining accent does not end a word. Only selectWordAt asks this; the word
// moves go by blanks and separators, so a sign such as € belongs to a word for them but not here.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

} // namespace

InputText::Outcome InputText::setText(const QString &text)
{
    QString old = std::exchange(text_, text);
    history_.clear();
    // Clearing alone would keep the vector's memory.
    history_.shrink_to_fit();
    undone_ = 0;
    cursor_ = anchor_ = text_.size();
    return Outcome{Outcome::Edited, 0, std::move(old), text_};
}

qsizetype InputText::selectionStart() const
{
    return hasSelection() ? std::min(anchor_, cursor_) : -1;
}

qsizetype InputText::selectionEnd() const
{
    return hasSelection() ? std::max(anchor_, cursor_) : -1;
}

QString InputText::selectedText() const
{
    return hasSelection() ? text_.mid(selectionStart(), selectionEnd() - selectionStart())
                          : QString();
}

InputText::Outcome InputText::moved() const
{
    return Outcome{Outcome::Moved, 0, {}, {}};
}

InputText::Outcome InputText::moveCursor(qsizetype position, bool keepAnchor)
{
    cursor_ = std::clamp<qsizetype>(position, 0, text_.size());
    if (!keepAnchor)
        anchor_ = cursor_;
    return moved();
}

InputText::Outcome InputText::setSelection(qsizetype start, qsizetype length)
{
    // Clamped before the length is added: on six characters, a start of -3 with length 5 selects 0
    // to 5, not 0 to 2.
    start = std::clamp<qsizetype>(start, 0, text_.size());
    return select(start, start + length);
}

InputText::Outcome InputText::select(qsizetype anchor, qsizetype cursor)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
    cursor_ = std::clamp<qsizetype>(cursor, 0, text_.size());
    return moved();
}

InputText::Outcome InputText::selectAll()
{
    return select(0, text_.size());
}

InputText::Outcome InputText::deselect()
{
    anchor_ = cursor_;
    return moved();
}

// Grows from the position both ways, each by at most WordReach. In "ab cd", position 2 still takes
// "ab", as the character before it belongs to a word.
InputText::Outcome InputText::selectWordAt(qsizetype position)
{
    const qsizetype at = std::clamp<qsizetype>(position, 0, text_.size());
    qsizetype start = at;
    qsizetype end = at;
    const qsizetype lowest = std::max<qsizetype>(0, at - WordReach);
    const qsizetype highest = std::min(text_.size(), at + WordReach);
    while (start > lowest && isWordCharacter(text_[start - 1]))
        --start;
    while (end < highest && isWordCharacter(text_[end]))
        ++end;
    // No word on either side: take the one cluster that follows. At the end of the text the
    // selection stays empty.
    if (start == end && end < text_.size())
        end = nextGrapheme(end);
    return select(start, end);
}

InputText::Outcome InputText::insert(const QString &text)
{
    if (hasSelection())
        return replace(selectionStart(), selectionEnd(), text);
    // Only a single UTF-16 unit counts as typing. A longer paste, or text that replaces a
    // selection, gets an undo entry of its own.
    return replace(cursor_, cursor_, text, text.size() == 1);
}

InputText::Outcome InputText::replace(qsizetype start, qsizetype end, const QString &with,
                                      bool typing)
{
    start = std::clamp<qsizetype>(start, 0, text_.size());
    // With start as the lower bound, a reversed range becomes an empty one at start, so the call
    // turns into an insertion.
    end = std::clamp<qsizetype>(end, start, text_.size());
    // Returns before the history is touched, so an edit that does nothing keeps what can be
    // redone.
    if (start == end && with.isEmpty())
        return Outcome{};
    QString removed = text_.mid(start, end - start);
    text_.replace(start, end - start, with);

    // Entries already undone are dropped: their positions fit only the text as it was before this
    // edit.
    history_.resize(size_t(undone_));
    Change *last = history_.empty() ? nullptr : &history_.back();
    // A character joins the last entry only where that entry's text ends. Typing "a" then "b" at 0
    // makes {0, 1} and then, as 0 + 1 is the new start, {0, 2}; a character typed elsewhere starts
    // a new entry.
    if (typing && last && last->typing && last->other.isEmpty() &&
        last->position + last->length == start && start == end)
        last->length += with.size();
    else
        history_.push_back(Change{start, with.size(), removed, typing});
    undone_ = qsizetype(history_.size());

    cursor_ = anchor_ = start + with.size();
    return Outcome{Outcome::Edited, start, std::move(removed), with};
}

InputText::Outcome InputText::remove(qsizetype start, qsizetype end)
{
    return replace(start, end, QString());
}

InputText::Outcome InputText::removeSelection()
{
    return hasSelection() ? remove(selectionStart(), selectionEnd()) : Outcome{};
}

InputText::Outcome InputText::removeSelectionOr(qsizetype start, qsizetype end)
{
    return hasSelection() ? removeSelection() : remove(start, end);
}

// Works the same in both directions. Undoing "ab" typed at 0 turns position 0, length 2 and no
// other text into length 0 with "ab" kept aside; the next swap puts it back. Entries must be
// swapped in history order, since each position fits only the text its neighbours leave.
InputText::Outcome InputText::swap(Change &change)
{
    // The entry's text goes back into the line and the line's takes its place in the entry.
    QString inserted = std::move(change.other);
    change.other = text_.mid(change.position, change.length);
    text_.replace(change.position, change.length, inserted);
    change.length = inserted.size();
    // Closes the entry, so a character typed after a redo starts a new one.
    change.typing = false;
    cursor_ = anchor_ = change.position + change.length;
    return Outcome{Outcome::Edited, change.position, change.other, std::move(inserted)};
}

InputText::Outcome InputText::undo()
{
    // undone_ counts the applied entries: undo steps back and then swaps the last applied one,
    // while redo swaps the first one not applied and then steps past it.
    return isUndoAvailable() ? swap(history_[size_t(--undone_)]) : Outcome{};
}

InputText::Outcome InputText::redo()
{
    return isRedoAvailable() ? swap(history_[size_t(undone_++)]) : Outcome{};
}

InputText::Outcome InputText::apply(EditCommand command)
{
    switch (command) {
    case EditCommand::Undo:
        return undo();
    case EditCommand::Redo:
        return redo();
    case EditCommand::Cut:
    case EditCommand::Copy:
    case EditCommand::Paste:
        return Outcome{};
    case EditCommand::SelectAll:
        return selectAll();
    case EditCommand::MoveToNextChar:
        return moveCursor(hasSelection() ? selectionEnd() : nextGrapheme(cursor_), false);
    case EditCommand::MoveToPreviousChar:
        return moveCursor(hasSelection() ? selectionStart() : previousGrapheme(cursor_), false);
    case EditCommand::SelectNextChar:
        return moveCursor(nextGrapheme(cursor_), true);
    case EditCommand::SelectPreviousChar:
        return moveCursor(previousGrapheme(cursor_), true);
    case EditCommand::MoveToNextWord:
        // Word moves start from the cursor even with a selection, unlike the character moves,
        // which go to its edge.
        return moveCursor(nextWord(cursor_), false);
    case EditCommand::MoveToPreviousWord:
        return moveCursor(previousWord(cursor_), false);
    case EditCommand::SelectNextWord:
        return moveCursor(nextWord(cursor_), true);
    case EditCommand::SelectPreviousWord:
        return moveCursor(previousWord(cursor_), true);
    case EditCommand::MoveToStart:
        return moveCursor(0, false);
    case EditCommand::MoveToEnd:
        return moveCursor(text_.size(), false);
    case EditCommand::SelectToStart:
        return moveCursor(0, true);
    case EditCommand::SelectToEnd:
        return moveCursor(text_.size(), true);
    case EditCommand::DeleteNextChar:
        // At the end of the text nextGrapheme gives the cursor itself, so the range is empty and
        // replace reports Nothing.
        return removeSelectionOr(cursor_, nextGrapheme(cursor_));
    case EditCommand::DeletePreviousChar:
        return removeSelectionOr(previousCodePoint(cursor_), cursor_);
    case EditCommand::DeleteToEndOfWord:
        return removeSelectionOr(cursor_, nextWord(cursor_));
    case EditCommand::DeleteToStartOfWord:
        return removeSelectionOr(previousWord(cursor_), cursor_);
    case EditCommand::DeleteLine:
        return remove(0, text_.size());
    case EditCommand::DeleteSelection:
        return removeSelection();
    }
    return Outcome{};
}

qsizetype InputText::nextGrapheme(qsizetype position) const
{
    if (position >= text_.size())
        return text_.size();
    // The finder sees only this stretch, which keeps the cost the same on a very long line. It
    // starts at position, which should therefore be a boundary itself.
    const qsizetype reach = std::min(GraphemeReach, text_.size() - position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(text_).mid(position, reach));
    const qsizetype next = finder.toNextBoundary();
    return position + (next > 0 ? next : reach);
}

qsizetype InputText::previousGrapheme(qsizetype position) const
{
    if (position <= 0)
        return 0;
    // The stretch may begin inside a cluster, which does no harm while a later boundary lies
    // before position; with none, the step ends at its start.
    const qsizetype start = std::max<qsizetype>(0, position - GraphemeReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(text_).mid(start, position - start));
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return previous >= 0 ? start + previous : start;
}

// Keeps surrogate pairs whole: with a letter and an emoji, three units in all, position 3 gives 1
// and not 2. Position 0 gives 0.
qsizetype InputText::previousCodePoint(qsizetype position) const
{
    qsizetype from = std::clamp<qsizetype>(position, 0, text_.size()) - 1;
    if (from > 0 && text_[from].isLowSurrogate() && text_[from - 1].isHighSurrogate())
        --from;
    return std::max<qsizetype>(from, 0);
}

// In "foo, bar" the stops from 0 are 3, before the comma, then 5, past the comma and the blank.
// Starting on a blank, only blanks are crossed. The reach bounds the whole move, blanks included.
qsizetype InputText::nextWord(qsizetype position) const
{
    const qsizetype end = std::min(text_.size(), position + WordReach);
    qsizetype p = position;
    if (p < end && isWordSeparator(text_[p])) {
        while (p < end && isWordSeparator(text_[p]))
            ++p;
    } else {
        while (p < end && !text_[p].isSpace() && !isWordSeparator(text_[p]))
            ++p;
    }
    while (p < end && text_[p].isSpace())
        ++p;
    return p;
}

// Mirrors nextWord but crosses the blanks first, so it stops where a word or a run of separators
// starts: in "foo, bar" from 8 the stops are 5, 3 and 0. Here end is the lower limit.
qsizetype InputText::previousWord(qsizetype position) const
{
    const qsizetype end = std::max<qsizetype>(0, position - WordReach);
    qsizetype p = position;
    while (p > end && text_[p - 1].isSpace())
        --p;
    if (p > end && isWordSeparator(text_[p - 1])) {
        while (p > end && isWordSeparator(text_[p - 1]))
            --p;
    } else {
        while (p > end && !text_[p - 1].isSpace() && !isWordSeparator(text_[p - 1]))
            --p;
    }
    return p;
}
