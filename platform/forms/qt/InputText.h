#pragma once

#include <QString>
#include <vector>

// What an editing key or a menu entry of an input line does.
enum class EditCommand {
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    // Left and right: a grapheme cluster at a time; with a selection, to its edge.
    MoveToNextChar,
    MoveToPreviousChar,
    SelectNextChar,
    SelectPreviousChar,
    MoveToNextWord,
    MoveToPreviousWord,
    SelectNextWord,
    SelectPreviousWord,
    MoveToStart,
    MoveToEnd,
    SelectToStart,
    SelectToEnd,
    // Each deletes the selection when there is one.
    DeleteNextChar,      // a grapheme cluster
    DeletePreviousChar,  // a code point: an accent typed last can be taken back alone
    DeleteToEndOfWord,   // to where the next word starts
    DeleteToStartOfWord, // to where this word starts
    DeleteLine,          // the whole text, selected or not
    DeleteSelection,     // the selection only
};

// The text of an input line and what editing does to it: the cursor, the selection, undo and
// redo, moves by characters and words, and the edits. It knows nothing of keys, the clipboard
// or the screen: the control turns events into these calls and shows what they did.
//
// Lines can be tens of megabytes long, so nothing here copies the whole text but what the
// caller asks for: moves look at a bounded stretch around the cursor, and an undo entry holds
// only the text that is not in the line (nothing for typing).
class InputText
{
public:
    // What a call did, for the view to follow and for screen readers to be told.
    struct [[nodiscard]] Outcome
    {
        enum Kind {
            Nothing, // the text, cursor and selection are as they were
            Moved,   // the cursor or the selection was set (perhaps where it already was)
            Edited,  // the text changed: at `position`, `removed` gave way to `inserted`
        };
        Kind kind = Nothing;
        qsizetype position = 0;
        QString removed;
        QString inserted;
    };

    const QString &text() const { return text_; }
    // Replaces the whole text, as a program does: the cursor goes to the end, the undo history
    // is forgotten.
    Outcome setText(const QString &text);

    qsizetype cursor() const { return cursor_; }
    // The other end of the selection; the cursor's own position when nothing is selected.
    qsizetype anchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != cursor_; }
    qsizetype selectionStart() const; // -1 with nothing selected
    qsizetype selectionEnd() const;   // -1 with nothing selected
    QString selectedText() const;

    // Moves the cursor (clamped to the text); the selection then runs from the anchor to it, or
    // is dropped.
    Outcome moveCursor(qsizetype position, bool keepAnchor);
    // Selects [start, start + length), the cursor at its far end (clamped to the text).
    Outcome setSelection(qsizetype start, qsizetype length);
    // Sets both ends as given (clamped), the cursor last.
    Outcome select(qsizetype anchor, qsizetype cursor);
    Outcome selectAll();
    Outcome deselect();
    // The word around `position`, or the single character there when it is no word.
    Outcome selectWordAt(qsizetype position);

    // Replaces the selection (or inserts at the cursor), as typing does: one character typed
    // right after another joins its undo entry.
    Outcome insert(const QString &text);
    // Replaces [start, end) (clamped) with `with`; the cursor goes after it. `typing` lets a
    // single character join the undo entry of the characters typed just before it.
    Outcome replace(qsizetype start, qsizetype end, const QString &with, bool typing = false);
    Outcome remove(qsizetype start, qsizetype end);
    Outcome removeSelection();

    Outcome undo();
    Outcome redo();
    bool isUndoAvailable() const { return undone_ > 0; }
    bool isRedoAvailable() const { return undone_ < qsizetype(history_.size()); }

    // Every command but the clipboard's, which the control does with the clipboard's text
    // (these leave everything as it is).
    Outcome apply(EditCommand command);

    // Boundaries next to `position`.
    qsizetype nextGrapheme(qsizetype position) const;
    qsizetype previousGrapheme(qsizetype position) const;
    qsizetype previousCodePoint(qsizetype position) const;
    // As QTextLayout moves by words: past the rest of this word (or run of separators), then
    // the blanks; and back the same way.
    qsizetype nextWord(qsizetype position) const;
    qsizetype previousWord(qsizetype position) const;

private:
    // One edit: the text now at [position, position + length) replaced `other`. Undoing swaps
    // the two.
    struct Change
    {
        qsizetype position;
        qsizetype length;
        QString other;
        bool typing; // consecutive typed characters fold into one entry
    };

    Outcome swap(Change &change);
    Outcome removeSelectionOr(qsizetype start, qsizetype end);
    Outcome moved() const;

    QString text_;
    qsizetype cursor_ = 0;
    qsizetype anchor_ = 0;
    std::vector<Change> history_;
    qsizetype undone_ = 0; // entries of history_ before this one are applied
};
