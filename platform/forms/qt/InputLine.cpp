/*
 * A one-line text input that stays quick however long its text is, because only a window of the
 * text around the view is ever laid out. Keys, mouse, input methods and menu commands change
 * model_, and reflect() turns the outcome into a scrolled view, a repaint and notices to others.
 * first_ is the character at the view's start and view() the cached layout from there; whatever
 * changes the text, first_, the font or the width must call invalidateView() before the layout is
 * used again. The input method's unfinished text lives outside the model and is added only to the
 * layout.
 */
#include "InputLine.h"

#include "ContextMenu.h"
#include "InputLineAccessible.h"
#include "InputLineKeys.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <algorithm>
#include <memory>

namespace {

// As QLineEdit: room between the frame and the text.
constexpr int HorizontalMargin = 2;
// Counts only in the size hints; lineRect() centres the text by itself.
constexpr int VerticalMargin = 1;
// The first window laid out; most lines fill the view with far fewer characters.
constexpr qsizetype FirstChunk = 256;
// Zero-width characters take no room, so a window is capped by characters too; what lies
// beyond the cap is not shown until the view scrolls to it.
constexpr qsizetype MaxChunk = 4096;
// Input methods see this much text on either side of the cursor, never the whole line.
constexpr qsizetype SurroundingReach = 1024;

QString translated(const char *text)
{
    // Qt's own translations of QLineEdit's menu, where installed.
    return QCoreApplication::translate("QLineEdit", text);
}

} // namespace

InputLine::InputLine(QWidget *parent) : QWidget(parent)
{
    InputLineAccessible::Install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Characters typed quickly may arrive together in one key event; keyPressEvent() inserts them
    // as one string.
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_MacShowFocusRect);
    setBackgroundRole(QPalette::Base);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
}

InputLine::~InputLine() = default;

void InputLine::setText(const QString &text)
{
    first_ = 0;
    reflect(model_.setText(text));
}

void InputLine::setCursorPosition(qsizetype position)
{
    reflect(model_.moveCursor(position, false));
}

void InputLine::setSelection(qsizetype start, qsizetype length)
{
    reflect(model_.setSelection(start, length));
}

void InputLine::selectAll()
{
    reflect(model_.selectAll());
}

void InputLine::deselect()
{
    reflect(model_.deselect());
}

void InputLine::insert(const QString &text)
{
    reflect(model_.insert(text));
}

void InputLine::remove(qsizetype start, qsizetype end)
{
    reflect(model_.remove(start, end));
}

void InputLine::undo()
{
    reflect(model_.undo());
}

void InputLine::redo()
{
    reflect(model_.redo());
}

void InputLine::copyTo(int mode) const
{
    // With nothing selected the clipboard keeps what it held.
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Mode(mode));
}

void InputLine::copy() const
{
    copyTo(QClipboard::Clipboard);
}

void InputLine::cut()
{
    if (!hasSelectedText())
        return;
    // Copied before the removal, which takes the selected text away.
    copy();
    reflect(model_.removeSelection());
}

void InputLine::paste()
{
    QString pasted = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // Every character is kept, line breaks included: they are part of what is sent.
    if (!pasted.isEmpty())
        insert(pasted);
}

void InputLine::perform(EditCommand command)
{
    // The model has no access to the clipboard, so the three commands that need it are handled
    // here and the rest go to the model.
    switch (command) {
    case EditCommand::Cut:
        return cut();
    case EditCommand::Copy:
        return copy();
    case EditCommand::Paste:
        return paste();
    default:
        return reflect(model_.apply(command));
    }
}

// Brings the widget in line with a change the model has already made. The view is updated before
// news_.Changed(), so whoever is told there finds the cursor scrolled into view; an outcome of
// Nothing causes neither a repaint nor a notice.
void InputLine::reflect(const InputText::Outcome &outcome)
{
    switch (outcome.kind) {
    case InputText::Outcome::Nothing:
        return;
    case InputText::Outcome::Moved:
        cursorChanged();
        break;
    case InputText::Outcome::Edited:
        news_.BeforeEdit();
        if (QAccessible::isActive()) {
            QAccessibleTextUpdateEvent event(this, int(outcome.position), outcome.removed,
                                             outcome.inserted);
            QAccessible::updateAccessibility(&event);
        }
        textChanged();
        break;
    }
    news_.Changed();
}

void InputLine::textChanged()
{
    invalidateView();
    ensureCursorVisible();
    restartBlink();
    update();
}

void InputLine::cursorChanged()
{
    ensureCursorVisible();
    restartBlink();
    update();
}

// Where the text is drawn: the style's contents area less the margins, one font height tall and
// centred. An odd pixel goes above: contents 20 high and a font 15 high leave (20 - 15 + 1) / 2 =
// 3 above and 2 below.
QRect InputLine::lineRect() const
{
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = contentsRect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int height = fontMetrics().height();
    return QRect(contents.x() + HorizontalMargin,
                 contents.y() + (contents.height() - height + 1) / 2,
                 contents.width() - 2 * HorizontalMargin, height);
}

// Lays out the text from `start` as a single line, trying 256, 1024 and then 4096 characters until
// the line is wider than `width`, the text ends or the cap is reached. Positions inside the layout
// count from window.start, so callers subtract it going in and add it coming out.
void InputLine::layOut(Window &window, qsizetype start, int width, bool withPreedit) const
{
    const QString &text = model_.text();
    const qsizetype cursor = model_.cursor();
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    window.layout.setFont(font());
    window.layout.setTextOption(option);
    window.layout.setCacheEnabled(true);
    window.start = start;
    for (qsizetype chunk = FirstChunk;; chunk *= 4) {
        window.end = std::min(text.size(), start + chunk);
        // Never end between the halves of a surrogate pair.
        if (window.end < text.size() && text[window.end].isLowSurrogate())
            ++window.end;
        window.layout.setText(text.mid(start, window.end - start));
        // Both ends count as inside, since the cursor may stand behind the last character.
        const bool preeditHere =
            withPreedit && !preedit_.isEmpty() && cursor >= start && cursor <= window.end;
        // The window is reused between calls and rounds, so a composition left from before is
        // cleared with -1 and an empty string.
        window.layout.setPreeditArea(preeditHere ? int(cursor - start) : -1,
                                     preeditHere ? preedit_ : QString());
        QList<QTextLayout::FormatRange> formats;
        if (preeditHere) {
            for (QTextLayout::FormatRange range : preeditFormats_) {
                // The input method counts its formats from the start of the composition: one at 2,
                // with the cursor at 300 and the window at 256, lies at 46 in the layout.
                range.start += int(cursor - start);
                formats.append(range);
            }
        }
        window.layout.setFormats(formats);
        window.layout.beginLayout();
        // No line width is set, so the whole chunk stays on one line instead of being wrapped.
        QTextLine line = window.layout.createLine();
        window.layout.endLayout();
        if (window.end == text.size() || chunk >= MaxChunk || line.naturalTextWidth() > width)
            return;
    }
}

const InputLine::Window &InputLine::view() const
{
    // Laid out on first use after an invalidation, so several changes in a row cost one layout.
    if (!viewValid_) {
        layOut(view_, first_, lineRect().width(), true);
        viewValid_ = true;
    }
    return view_;
}

void InputLine::invalidateView()
{
    viewValid_ = false;
}

// Finds the start that puts `position` at the right edge of the view. Only the text before it is
// laid out, and the width by which that exceeds the view is cut off the front. With 8-pixel
// characters, a width of 100 and position 500, the text from 244 is 2048 wide, the excess is 1948,
// the first cursor place at or past it is 244, and the answer is 488: twelve characters, 96
// pixels.
qsizetype InputLine::startShowing(qsizetype position) const
{
    const QString &text = model_.text();
    const qsizetype cursor = model_.cursor();
    const int width = std::max(1, lineRect().width() - 1); // the cursor's pixel too
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    for (qsizetype back = FirstChunk;; back *= 4) {
        qsizetype start = std::max<qsizetype>(0, position - back);
        // Starting on the second half of a surrogate pair would break the character, so its first
        // half is taken too.
        if (start > 0 && text[start].isLowSurrogate())
            --start;
        QTextLayout layout(text.mid(start, position - start), font());
        layout.setTextOption(option);
        const bool preeditHere = !preedit_.isEmpty() && cursor == position;
        if (preeditHere)
            layout.setPreeditArea(int(position - start), preedit_);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        // While something is being composed, the cursor inside the composition is what must be
        // seen, not just the place where it begins.
        const int end = int(position - start) + (preeditHere ? preeditCursor_ : 0);
        const qreal excess = line.cursorToX(end) - width;
        if (excess <= 0) {
            // All of it fits: either nothing more lies before, or the cap is reached; otherwise
            // four times as much text is tried.
            if (start == 0 || back >= MaxChunk)
                return start;
            continue;
        }
        // xToCursor() gives the nearest place, which may lie just before the excess and leave the
        // line too wide; the loop steps on until it fits.
        int p = line.xToCursor(excess, QTextLine::CursorBetweenCharacters);
        while (p < end && line.cursorToX(p) < excess)
            p = layout.nextCursorPosition(p);
        // The place found may lie within the composition, which is no part of the text, so the
        // start is held at `position` at most.
        return start + std::min(p, int(position - start));
    }
}

// Moves first_ as little as needed to show the cursor. A cursor left of the view becomes the first
// character shown, one past the right edge is put at that edge, and one already in view leaves
// first_ alone.
void InputLine::ensureCursorVisible()
{
    const QString &text = model_.text();
    const qsizetype cursor = model_.cursor();
    const qsizetype before = first_;
    // The text may have become shorter than the old start.
    first_ = std::min(first_, text.size());
    // An empty line needs no layout to show its cursor: the line a send has just emptied is
    // cleared in a few microseconds, ahead of the answer.
    if (cursor < first_ || (text.isEmpty() && preedit_.isEmpty())) {
        first_ = cursor;
    } else {
        // The text or the composition may have changed since the last layout, and the cursor's
        // place must be measured on the new one.
        invalidateView();
        const Window &window = view();
        const bool inWindow = cursor <= window.end;
        const qreal x =
            inWindow
                ? window.layout.lineAt(0).cursorToX(int(cursor - window.start) + preeditCursor_)
                : 0;
        // One pixel is kept free at the right for the cursor itself. Outside the window x has no
        // meaning, so that case is tested first.
        if (!inWindow || x > lineRect().width() - 1)
            first_ = startShowing(cursor);
    }
    // Text taken away at the end leaves room: show more of what lies before instead.
    if (first_ > 0) {
        invalidateView();
        const Window &window = view();
        if (window.end == text.size() &&
            window.layout.lineAt(0).naturalTextWidth() < lineRect().width() - 1)
            first_ = std::min(first_, startShowing(text.size()));
    }
    if (first_ != before)
        update();
    // The cached layout may have been made from an earlier first_, and view() does not compare the
    // two.
    invalidateView();
}

void InputLine::scrollTo(qsizetype position)
{
    const QString &text = model_.text();
    // Positions outside the text are taken as its nearest end.
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position < first_) {
        first_ = position;
    } else {
        const Window &window = view();
        // A position already in view changes nothing; one further on is brought to the right edge.
        if (position > window.end ||
            window.layout.lineAt(0).cursorToX(int(position - window.start)) > lineRect().width())
            first_ = startShowing(position);
    }
    invalidateView();
    update();
}

// The place of one character in the widget's coordinates, or an empty rectangle when it is not in
// view.
QRect InputLine::characterRect(qsizetype position) const
{
    const Window &window = view();
    if (position < window.start || position >= window.end)
        return QRect();
    const QTextLine line = window.layout.lineAt(0);
    const int from = int(position - window.start);
    const qreal x1 = line.cursorToX(from);
    // Steps to the next place a cursor can stand, so a surrogate pair or a letter with combining
    // marks is measured whole.
    const qreal x2 = line.cursorToX(window.layout.nextCursorPosition(from));
    const QRect area = lineRect();
    // In right-to-left text x2 lies left of x1, hence the minimum and the absolute value. The
    // extra pixel makes up for fractions cut off: from 10.5 to 18.2 gives x 10 and width 8.
    const QRect rect(area.x() + int(std::min(x1, x2)), area.y(), int(std::abs(x2 - x1)) + 1,
                     area.height());
    return rect.intersects(area) ? rect : QRect();
}

qsizetype InputLine::positionAt(const QPoint &point) const
{
    const Window &window = view();
    const int x = point.x() - lineRect().x();
    // The layout usually runs on past the right edge, so a point beyond that edge gives a
    // character not yet shown; a drag there scrolls the view on.
    return window.start + window.layout.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
}

QRect InputLine::cursorRect() const
{
    const qsizetype cursor = model_.cursor();
    const Window &window = view();
    const QRect area = lineRect();
    qreal x = 0;
    if (cursor >= window.start && cursor <= window.end)
        x = window.layout.lineAt(0).cursorToX(int(cursor - window.start) + preeditCursor_);
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    // A pixel more on either side covers the rounding of x, so a blink repaints all of the cursor:
    // 1 pixel wide at 40, it gets 39 to 41.
    return QRect(area.x() + int(x) - 1, area.y(), width + 2, area.height());
}

QSize InputLine::sizeHint() const
{
    // Style and font may not have been applied before the first show, and the metrics below depend
    // on them.
    ensurePolished();
    const QFontMetrics metrics(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // Room for 17 letters x and a line at least 14 high: a font 15 high with 7-pixel letters and
    // 16-pixel icons gives 123 by 17, to which the style adds its frame.
    const int h = std::max(metrics.height(), std::max(14, iconSize - 2)) + 2 * VerticalMargin;
    const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize InputLine::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int h = metrics.height() + std::max(2 * VerticalMargin, metrics.leading());
    // Narrow enough to leave room for just one character, the font's widest.
    const int w = metrics.maxWidth() + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

void InputLine::paintEvent(QPaintEvent *)
{
    const qsizetype cursor = model_.cursor();
    QPainter painter(this);
    QStyleOptionFrame panel;
    panel.initFrom(this);
    panel.rect = contentsRect();
    panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    panel.features = QStyleOptionFrame::None;
    // Drawn before the clip is set, since the frame lies outside the contents.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    painter.setClipRect(contents);
    const QRect area = lineRect();
    const Window &window = view();
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        // The selection may reach far beyond the window, so it is cut to it and then counted from
        // its start: 100 to 400 in a window from 256 to 512 becomes start 0, length 144.
        const qsizetype from = std::max(selectionStart(), window.start);
        const qsizetype to = std::min(selectionEnd(), window.end);
        if (from < to) {
            QTextLayout::FormatRange range;
            range.start = int(from - window.start);
            range.length = int(to - from);
            // Without the focus the selection stays visible in the inactive colours.
            const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
    }
    painter.setPen(palette().color(QPalette::Text));
    window.layout.draw(&painter, area.topLeft(), selections, contents);
    if (hasFocus() && cursorShown_ && cursor >= window.start && cursor <= window.end) {
        const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
        window.layout.drawCursor(&painter, area.topLeft(),
                                 int(cursor - window.start) + preeditCursor_, width);
    }
}

bool InputLine::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The editing keys belong to the line, not to a shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        // Once accepted here, the key is delivered as an ordinary press and reaches
        // keyPressEvent().
        if (InputLineKeys::CommandFor(*key) || !InputLineKeys::TypedText(*key).isEmpty())
            key->accept();
    }
    return QWidget::event(event);
}

void InputLine::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore(); // for the window, as QLineEdit leaves it
        return;
    }
    // Commands are looked up before typed text. A key that is neither goes to QWidget, which
    // leaves it for the parent.
    if (const std::optional<EditCommand> command = InputLineKeys::CommandFor(*event))
        perform(*command);
    else if (const QString typed = InputLineKeys::TypedText(*event); !typed.isEmpty())
        insert(typed);
    else
        return QWidget::keyPressEvent(event);
    event->accept();
}

// First puts committed text into the model, then takes over the new state of the composition, and
// only then scrolls, so the view is measured with both in place.
void InputLine::inputMethodEvent(QInputMethodEvent *event)
{
    // A replacement with an empty commit string is a deletion.
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (hasSelectedText()) {
            reflect(model_.replace(selectionStart(), selectionEnd(), event->commitString()));
        } else {
            // The replacement is given relative to the cursor: start -3 and length 3 with the
            // cursor at 10 replaces 7 to 10. With a selection it is not used, as the selection is
            // what gets replaced.
            const qsizetype start = std::clamp<qsizetype>(
                model_.cursor() + event->replacementStart(), 0, model_.text().size());
            reflect(model_.replace(start, start + event->replacementLength(), event->commitString(),
                                   event->commitString().size() == 1));
        }
    }
    preedit_ = event->preeditString();
    // The cursor stands behind the composition unless an attribute below places it elsewhere.
    preeditCursor_ = int(preedit_.size());
    preeditFormats_.clear();
    cursorShown_ = true;
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = a.start;
            // A length of 0 is the input method's way of asking for a hidden cursor.
            cursorShown_ = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                preeditFormats_.append(QTextLayout::FormatRange{a.start, a.length, format});
        } else if (a.type == QInputMethodEvent::Selection) {
            // The composition's own selection: the view follows it below.
            static_cast<void>(model_.select(a.start, a.start + a.length));
        }
    }
    // A cursor attribute may come without any composition; its offset would shift the cursor away
    // from its place in the text.
    if (preedit_.isEmpty())
        preeditCursor_ = 0;
    invalidateView();
    ensureCursorVisible();
    update();
}

QVariant InputLine::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QString &text = model_.text();
    const qsizetype cursor = model_.cursor();
    const qsizetype from = std::max<qsizetype>(0, cursor - SurroundingReach);
    const qsizetype to = std::min(text.size(), cursor + SurroundingReach);
    // Positions are told relative to the excerpt, so that they match the surrounding text: with
    // the cursor at 5000 the excerpt begins at 3976 and the cursor is at 1024 in it. An anchor
    // further away is put at the excerpt's edge.
    const auto local = [from, to](qsizetype p) { return int(std::clamp(p, from, to) - from); };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
        return cursorRect();
    case Qt::ImAnchorRectangle: {
        const QRect anchor = characterRect(model_.anchor());
        // An anchor scrolled out of view has no rectangle; the cursor's stands in for it.
        return anchor.isValid() ? anchor : cursorRect();
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return local(cursor);
    case Qt::ImAnchorPosition:
        return local(model_.anchor());
    case Qt::ImAbsolutePosition:
        // Counted in the whole line, unlike the cursor position above.
        return QVariant::fromValue(cursor);
    case Qt::ImSurroundingText:
        return text.mid(from, to - from);
    case Qt::ImTextBeforeCursor:
        return text.mid(from, cursor - from);
    case Qt::ImTextAfterCursor:
        return text.mid(cursor, to - cursor);
    case Qt::ImCurrentSelection: {
        if (!hasSelectedText())
            return QString();
        // A long selection is told only as far as the excerpt reaches.
        const qsizetype start = std::clamp(selectionStart(), from, to);
        return text.mid(start, std::clamp(selectionEnd(), from, to) - start);
    }
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    case Qt::ImReadOnly:
        return false;
    case Qt::ImHints:
        return int(inputMethodHints());
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void InputLine::mousePressEvent(QMouseEvent *event)
{
    const qsizetype at = positionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        // Shift keeps the anchor and extends the selection to the click.
        reflect(model_.moveCursor(at, event->modifiers() & Qt::ShiftModifier));
        selectingByMouse_ = true;
        event->accept();
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString selection = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // The cursor moves to the click even when there is nothing to insert.
        setCursorPosition(at);
        if (!selection.isEmpty())
            insert(selection);
        event->accept();
    } else {
        QWidget::mousePressEvent(event);
    }
}

void InputLine::mouseMoveEvent(QMouseEvent *event)
{
    // Only a drag begun by a left press on this line selects.
    if (!selectingByMouse_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    qsizetype at = positionAt(point);
    // Dragging past the left edge scrolls back a character at a time.
    if (point.x() < lineRect().left() && first_ > 0)
        at = model_.previousGrapheme(first_);
    // A cursor before first_ makes ensureCursorVisible() start the view there, so each mouse move
    // past the left edge scrolls by one character.
    reflect(model_.moveCursor(at, true));
    event->accept();
}

void InputLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && selectingByMouse_) {
        selectingByMouse_ = false;
        // Where the platform has a selection clipboard, it is filled once at the release and not
        // on every move of the drag.
        if (QGuiApplication::clipboard()->supportsSelection())
            copyTo(QClipboard::Selection);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void InputLine::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // selectingByMouse_ is not set here, so a small move before the release does not change the
    // selected word.
    reflect(model_.selectWordAt(positionAt(event->position().toPoint())));
    if (QGuiApplication::clipboard()->supportsSelection())
        copyTo(QClipboard::Selection);
    event->accept();
}

// Builds the menu for the present state: what is greyed is decided now and not updated later, so a
// fresh menu is needed each time. The caller owns it.
QMenu *InputLine::createStandardContextMenu()
{
    // The captions must stay letter for letter those of QLineEdit, since they are the keys by
    // which translated() finds Qt's translations.
    const auto entry = [this](const char *caption, EditCommand command, bool enabled) {
        return ContextMenu::Entry{translated(caption), InputLineKeys::KeyFor(command), enabled,
                                  [this, command] { perform(command); }};
    };
    // An entry with an empty caption makes a separator.
    const ContextMenu::Entry separator;
    return ContextMenu::Make(
        this, {entry("&Undo", EditCommand::Undo, isUndoAvailable()),
               entry("&Redo", EditCommand::Redo, isRedoAvailable()), separator,
               entry("Cu&t", EditCommand::Cut, hasSelectedText()),
               entry("&Copy", EditCommand::Copy, hasSelectedText()),
               entry("&Paste", EditCommand::Paste, !QGuiApplication::clipboard()->text().isEmpty()),
               entry("Delete", EditCommand::DeleteSelection, hasSelectedText()), separator,
               entry("Select All", EditCommand::SelectAll, !model_.text().isEmpty())});
}

void InputLine::contextMenuEvent(QContextMenuEvent *event)
{
    // Deleted on return, since as a child of the line it would otherwise stay until the line
    // itself goes.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(event->globalPos());
}

void InputLine::focusInEvent(QFocusEvent *event)
{
    // Told before the selection and the base class act on the focus, and again after both.
    news_.FocusComing();
    // Tabbing into the line selects it, as in QLineEdit, so that typing replaces it.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason)
        selectAll();
    restartBlink();
    update();
    QWidget::focusInEvent(event);
    news_.FocusCame();
}

void InputLine::focusOutEvent(QFocusEvent *event)
{
    // The selection survives a switch to another window and the opening of a popup: the line's own
    // menu needs it for Cut and Copy.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        deselect();
    blink_.stop();
    update();
    QWidget::focusOutEvent(event);
}

void InputLine::resizeEvent(QResizeEvent *event)
{
    // A new width changes both how much text must be laid out and whether the cursor is still in
    // view.
    invalidateView();
    ensureCursorVisible();
    QWidget::resizeEvent(event);
}

void InputLine::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        // The cached layout was made with the old font, style or direction.
        invalidateView();
        ensureCursorVisible();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// Shows the cursor at once and starts its phase anew, so it stays solid while typing. The flash
// time covers on and off together: 1000 ms gives 500 ms for each. A time of 0 stops the timer and
// leaves the cursor steady.
void InputLine::restartBlink()
{
    cursorShown_ = true;
    // The theme is asked only with the focus here: a click on a button has taken it away.
    const int interval = hasFocus() ? QGuiApplication::styleHints()->cursorFlashTime() / 2 : 0;
    if (interval > 0)
        blink_.start(interval, this);
    else
        blink_.stop();
}

void InputLine::timerEvent(QTimerEvent *event)
{
    // Timers other than the blink belong to the base class.
    if (event->timerId() != blink_.timerId())
        return QWidget::timerEvent(event);
    cursorShown_ = !cursorShown_;
    // Only the cursor's strip is repainted, not the whole line.
    update(cursorRect());
}
