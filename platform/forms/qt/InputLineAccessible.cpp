/*
 * Lets assistive technology read and edit an InputLine by turning each accessibility call into a
 * call on the widget. Install registers makeInterface with Qt, which then builds an
 * InputLineAccessible for such a widget, and interface_cast hands out its two text interfaces. The
 * text, cursor and selection stay in the widget, so no answer here can go stale. Searches for
 * words and sentences pass through nearby, which runs Qt's own algorithm over a short piece of the
 * text and shifts the offsets it finds back to positions in the line.
 */
#include "InputLineAccessible.h"

#include "InputLine.h"

#include <algorithm>

namespace {

// Word, sentence and line boundaries are found in this much text on either side of the offset
// (the whole line counts as one line, as it is).
constexpr int Reach = 4096;

// A stretch of the line as a text of its own, so that Qt's boundary search runs over it.
class Stretch : public QAccessibleTextInterface
{
public:
    Stretch(const QString &text, int from) : text_(text), from_(from) {}
    // Qt's default boundary search reads the text through text() and characterCount() alone; the
    // other overrides exist because the interface declares them pure virtual.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return int(text_.size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = *end = 0;
        return QString();
    }
    int From() const { return from_; }

private:
    QString text_;
    int from_;
};

// Calls ask on a piece of the line, with the offset counted from the start of that piece. With
// 20000 characters and offset 10000 the piece is [5904, 14096) and ask gets 4096; a word found at
// 4090 to 4100 is reported as 9994 to 10004. A word or sentence that runs past the piece is cut at
// its edge.
template <class Ask>
QString nearby(const InputLine *line, int offset, QAccessible::TextBoundaryType type, int *start,
               int *end, Ask ask)
{
    // These boundaries need the full text, which QString shares instead of copying; its offsets
    // start at 0, so nothing has to be shifted.
    if (type == QAccessible::LineBoundary || type == QAccessible::NoBoundary ||
        type == QAccessible::ParagraphBoundary) {
        Stretch whole(line->text(), 0);
        return ask(whole, offset, start, end);
    }
    const int length = int(line->text().size());
    // Clamping shortens the piece near the ends: offset 100 gives from = 0, and ask then gets 100
    // unchanged.
    const int from = std::clamp(offset - Reach, 0, length);
    const int to = std::clamp(offset + Reach, 0, length);
    Stretch stretch(line->text().mid(from, to - from), from);
    const QString found = ask(stretch, offset - from, start, end);
    // A negative offset means nothing was found; shifting it would turn it into a plausible
    // position.
    if (*start >= 0)
        *start += from;
    if (*end >= 0)
        *end += from;
    return found;
}

// Qt passes a class name as the key and takes nullptr to mean that this factory doesn't handle the
// object. Qt owns the interface returned.
QAccessibleInterface *makeInterface(const QString &key, QObject *object)
{
    if (key != QLatin1String("InputLine"))
        return nullptr;
    if (auto *line = qobject_cast<InputLine *>(object))
        return new InputLineAccessible(line);
    return nullptr;
}

} // namespace

void InputLineAccessible::Install()
{
    // The initializer of a local static runs on the first call only, so repeated calls register
    // nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

InputLineAccessible::InputLineAccessible(InputLine *line)
    : QAccessibleWidget(line, QAccessible::EditableText)
{
}

InputLine *InputLineAccessible::line() const
{
    // The constructor takes nothing but an InputLine, so the downcast holds.
    return static_cast<InputLine *>(widget());
}

// Each base interface lies at its own address within the object, so the pointer must be cast to
// the requested type before it becomes a void pointer.
void *InputLineAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString InputLineAccessible::text(QAccessible::Text t) const
{
    // The value of an editable text is its content; the name, description and the rest come from
    // the base class.
    if (t == QAccessible::Value)
        return line()->text();
    return QAccessibleWidget::text(t);
}

void InputLineAccessible::setText(QAccessible::Text t, const QString &text)
{
    if (t == QAccessible::Value)
        line()->setText(text);
    else
        QAccessibleWidget::setText(t, text);
}

QAccessible::State InputLineAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.selectableText = true;
    return state;
}

void InputLineAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // The widget reports -1 for both ends when nothing is selected; returning here leaves the
    // caller with the empty range 0, 0 instead.
    if (selectionIndex != 0 || !line()->hasSelectedText())
        return;
    *startOffset = int(line()->selectionStart());
    *endOffset = int(line()->selectionEnd());
}

int InputLineAccessible::selectionCount() const
{
    return line()->hasSelectedText() ? 1 : 0;
}

// The line holds one selection at most, so adding one sets selection 0.
void InputLineAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void InputLineAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        line()->deselect();
}

void InputLineAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The widget wants a length, not an end: offsets 3 and 8 become start 3, length 5.
    if (selectionIndex == 0)
        line()->setSelection(startOffset, endOffset - startOffset);
}

int InputLineAccessible::cursorPosition() const
{
    return int(line()->cursorPosition());
}

void InputLineAccessible::setCursorPosition(int position)
{
    line()->setCursorPosition(position);
}

QString InputLineAccessible::text(int startOffset, int endOffset) const
{
    // QString::mid takes a negative length as "up to the end", so offsets 5 and 3 would otherwise
    // return everything from 5 on.
    if (startOffset > endOffset)
        return QString();
    return line()->text().mid(startOffset, endOffset - startOffset);
}

QString InputLineAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                              int *startOffset, int *endOffset) const
{
    return nearby(line(), offset, type, startOffset, endOffset,
                  [type](Stretch &s, int at, int *start, int *end) {
                      // The qualified call runs Qt's default search on the piece. Run on this
                      // object, it would fetch the whole line through text() and characterCount().
                      return s.QAccessibleTextInterface::textBeforeOffset(at, type, start, end);
                  });
}

QString InputLineAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                             int *startOffset, int *endOffset) const
{
    return nearby(line(), offset, type, startOffset, endOffset,
                  [type](Stretch &s, int at, int *start, int *end) {
                      return s.QAccessibleTextInterface::textAfterOffset(at, type, start, end);
                  });
}

QString InputLineAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                          int *startOffset, int *endOffset) const
{
    return nearby(line(), offset, type, startOffset, endOffset,
                  [type](Stretch &s, int at, int *start, int *end) {
                      return s.QAccessibleTextInterface::textAtOffset(at, type, start, end);
                  });
}

int InputLineAccessible::characterCount() const
{
    return int(line()->text().size());
}

QRect InputLineAccessible::characterRect(int offset) const
{
    const QRect rect = line()->characterRect(offset);
    // A character out of view has no place on screen, so the empty rectangle is returned without
    // being mapped.
    if (rect.isEmpty())
        return QRect();
    return QRect(line()->mapToGlobal(rect.topLeft()), rect.size());
}

int InputLineAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = line()->mapFromGlobal(point);
    // positionAt gives the nearest position even for a point outside, so the bounds are checked
    // first to report a miss as -1.
    if (!line()->rect().contains(local))
        return -1;
    return int(line()->positionAt(local));
}

void InputLineAccessible::scrollToSubstring(int startIndex, int)
{
    // Only the start is brought into view; the end of the substring may stay outside.
    line()->scrollTo(startIndex);
}

QString InputLineAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and colour throughout: the attributes are the defaults, over the whole text.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void InputLineAccessible::deleteText(int startOffset, int endOffset)
{
    // Unlike setSelection, remove takes the end offset itself, so no length is computed.
    line()->remove(startOffset, endOffset);
}

void InputLineAccessible::insertText(int offset, const QString &text)
{
    // insert takes no position and works at the cursor, which therefore has to move first.
    line()->setCursorPosition(offset);
    line()->insert(text);
}

void InputLineAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    // Selecting the range first makes insert replace it: offsets 2 and 5 select three characters,
    // which the new text then displaces.
    line()->setSelection(startOffset, endOffset - startOffset);
    line()->insert(text);
}
