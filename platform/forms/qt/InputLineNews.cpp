/*
 * Tells assistive technology of an input line's cursor and selection, comparing them with the
 * values last told so that unchanged ones stay silent. Gaining the focus leaves a debt, which the
 * next change, the next edit or a queued call pays, whichever runs first; paying clears it for the
 * others.
 */
#include "InputLineNews.h"

#include "InputLine.h"

#include <QAccessible>
#include <utility>

void InputLineNews::FocusCame()
{
    holding_ = false;
    owed_ = true;
    // Posted after Qt's focus event, which follows this handler.
    QMetaObject::invokeMethod(
        &line_, [this] { tellOwed(); }, Qt::QueuedConnection);
}

void InputLineNews::Changed()
{
    if (!holding_)
        tell();
}

void InputLineNews::BeforeEdit()
{
    if (!holding_)
        tellOwed();
}

void InputLineNews::tellOwed()
{
    if (owed_)
        tell();
}

void InputLineNews::tell()
{
    const bool all = std::exchange(owed_, false);
    const qsizetype cursor = line_.cursorPosition();
    const qsizetype start = line_.selectionStart();
    const qsizetype end = line_.selectionEnd();
    // The remembered values move on even with accessibility off, so a reader started later is not
    // told of old moves.
    const bool moved = std::exchange(cursor_, cursor) != cursor;
    const bool startMoved = std::exchange(start_, start) != start;
    // The exchange stands left of the ||, as a short circuit would leave end_ stale.
    const bool reselected = std::exchange(end_, end) != end || startMoved;
    if (!QAccessible::isActive())
        return;
    if (all || moved) {
        QAccessibleTextCursorEvent event(&line_, int(cursor));
        QAccessible::updateAccessibility(&event);
    }
    if (all || reselected) {
        // With nothing selected, an empty selection at the cursor.
        QAccessibleTextSelectionEvent event(&line_, int(start < 0 ? cursor : start),
                                            int(end < 0 ? cursor : end));
        QAccessible::updateAccessibility(&event);
    }
}
