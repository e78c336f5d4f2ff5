/*
 * Edits and draws one line of text of any length while laying out only the piece in view. Edits go
 * through replace(), swapChange() or setText(), which change text_ and end in textChanged(); moves
 * of the cursor and the selection's anchor mostly end in cursorChanged(). Both lead to
 * ensureCursorVisible(), which chooses first_, the first character shown. view() lays out the text
 * from there when it is next asked for and keeps the result until invalidateView(). Painting, hit
 * testing and the rectangles all read that kept layout, so whatever changes the text, preedit,
 * font, width or first_ has to invalidate it.
 */
#include "InputLine.h"

#include "InputLineAccessible.h"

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
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// As QLineEdit: room between the frame and the text.
constexpr int HorizontalMargin = 2;
// Counts only in the size hints; lineRect() centres the text vertically whatever this is.
constexpr int VerticalMargin = 1;
// The first window laid out; most lines fill the view with far fewer characters.
constexpr qsizetype FirstChunk = 256;
// Zero-width characters take no room, so a window is capped by characters too; what lies
// beyond the cap is not shown until the view scrolls to it.
constexpr qsizetype MaxChunk = 4096;
// Grapheme clusters longer than this are split (no script needs them).
constexpr qsizetype GraphemeReach = 64;
// A word longer than this is crossed in steps of this size.
constexpr qsizetype WordReach = 1 << 16;
// Input methods see this much text on either side of the cursor, never the whole line.
constexpr qsizetype SurroundingReach = 1024;

// The underscore is not among them, so moving by words crosses "a_b" in one step.
bool isWordSeparator(QChar c)
{
    // The separators QTextLayout stops at when moving by words.
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

// Decides what a double click selects. Marks count, so a word written with combining accents is
// not cut at them.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

// The caption has to be exactly the source text QLineEdit uses, since that is the key of the
// lookup; without a translation it comes back unchanged.
QString translated(const char *text)
{
    // Qt's own translations of QLineEdit's menu, where installed.
    return QCoreApplication::translate("QLineEdit", text);
}

} // namespace

// The input method attribute is what lets inputMethodEvent() be called at all. With key
// compression one key event can carry several characters, which insert() then records as a step of
// their own rather than as typing. The fixed vertical policy holds the height at that of
// sizeHint().
InputLine::InputLine(QWidget *parent) : QWidget(parent)
{
    InputLineAccessible::Install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_MacShowFocusRect);
    setBackgroundRole(QPalette::Base);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
}

InputLine::~InputLine() = default;

// Replaces the whole text and forgets the undo history, whose positions refer to the old text. The
// cursor goes to the end, and although first_ starts at 0, textChanged() scrolls on until the
// cursor is in view.
void InputLine::setText(const QString &text)
{
    // Kept for the accessibility event, which reports both the removed and the inserted text.
    const QString old = text_;
    text_ = text;
    history_.clear();
    history_.shrink_to_fit();
    undone_ = 0;
    cursor_ = anchor_ = text_.size();
    first_ = 0;
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old, text_);
        QAccessible::updateAccessibility(&event);
    }
    textChanged();
}

void InputLine::setCursorPosition(qsizetype position)
{
    moveCursor(position, false);
}

QString InputLine::selectedText() const
{
    return hasSelectedText() ? text_.mid(selectionStart(), selectionEnd() - selectionStart())
                             : QString();
}

// The anchor may lie on either side of the cursor, so the lower of the two is the start; -1 means
// that nothing is selected.
qsizetype InputLine::selectionStart() const
{
    return hasSelectedText() ? std::min(anchor_, cursor_) : -1;
}

qsizetype InputLine::selectionEnd() const
{
    return hasSelectedText() ? std::max(anchor_, cursor_) : -1;
}

// The cursor ends up at the far end of the range, and a negative length selects backwards: with
// ten characters, start 5 and length -2 give anchor 5 and cursor 3. Both ends are clamped to the
// text.
void InputLine::setSelection(qsizetype start, qsizetype length)
{
    start = std::clamp<qsizetype>(start, 0, text_.size());
    const qsizetype end = std::clamp<qsizetype>(start + length, 0, text_.size());
    anchor_ = start;
    cursor_ = end;
    cursorChanged();
}

// The cursor goes to the end, so a text wider than the view scrolls to its last characters.
void InputLine::selectAll()
{
    anchor_ = 0;
    cursor_ = text_.size();
    cursorChanged();
}

void InputLine::deselect()
{
    anchor_ = cursor_;
    cursorChanged();
}

// Text put in place of a selection is an undo step of its own. A single character put in at a bare
// cursor counts as typing, which replace() may join to the step before.
void InputLine::insert(const QString &text)
{
    if (hasSelectedText())
        replace(selectionStart(), selectionEnd(), text, false);
    else
        replace(cursor_, cursor_, text, text.size() == 1);
}

void InputLine::remove(qsizetype start, qsizetype end)
{
    replace(start, end, QString(), false);
}

// The one way an edit enters the undo history. Positions are clamped, and an end before the start
// is raised to it, so a reversed range removes nothing. Calls that would change nothing return
// before the history is touched, so they do not cost the user the steps that could be redone.
void InputLine::replace(qsizetype start, qsizetype end, const QString &with, bool typing)
{
    start = std::clamp<qsizetype>(start, 0, text_.size());
    end = std::clamp<qsizetype>(end, start, text_.size());
    if (start == end && with.isEmpty())
        return;
    // Taken before the text changes: both the history and the accessibility event need what was
    // there.
    const QString removed = text_.mid(start, end - start);
    text_.replace(start, end - start, with);

    // Entries from undone_ on are undone steps waiting for redo. A new edit makes their positions
    // meaningless, so they are dropped here, before the last remaining step is looked at for
    // merging.
    history_.resize(size_t(undone_));
    // Typing grows the last step while each character lands right behind the one before. Typing
    // "abc" at position 4 records position 4 with length 1, then 2, then 3, so one undo takes back
    // all three. A moved cursor, a removal or a step that replaced text starts a new entry.
    Change *last = history_.empty() ? nullptr : &history_.back();
    if (typing && last && last->typing && last->other.isEmpty() &&
        last->position + last->length == start && start == end)
        last->length += with.size();
    else
        history_.push_back(Change{start, with.size(), removed, typing});
    // After an edit every entry is a done one, so there is nothing left to redo.
    undone_ = qsizetype(history_.size());

    cursor_ = anchor_ = start + with.size();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, int(start), removed, with);
        QAccessible::updateAccessibility(&event);
    }
    textChanged();
}

// Exchanges the text in place with the text the change holds, so the same call undoes and redoes.
// Undoing "de" typed at 3 in "abcde" leaves "abc", with length 0 and "de" held; calling it again
// puts "de" back. This works only while steps are taken strictly in order, as each position
// assumes the text its neighbours left.
void InputLine::swapChange(Change &change)
{
    QString now = text_.mid(change.position, change.length);
    text_.replace(change.position, change.length, change.other);
    change.length = change.other.size();
    change.other = std::move(now);
    // Typing after a redo then starts a step of its own instead of growing this one.
    change.typing = false;
    cursor_ = anchor_ = change.position + change.length;
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, int(change.position), change.other,
                                         text_.mid(change.position, change.length));
        QAccessible::updateAccessibility(&event);
    }
    textChanged();
}

// undone_ counts the steps in effect: the entry just below it is the next to undo, and the entry
// at it is the next to redo. Hence the decrement before the access here and the increment after it
// in redo().
void InputLine::undo()
{
    if (isUndoAvailable())
        swapChange(history_[size_t(--undone_)]);
}

void InputLine::redo()
{
    if (isRedoAvailable())
        swapChange(history_[size_t(undone_++)]);
}

// Without a selection the clipboard keeps what it holds, so a plain click does not wipe the mouse
// selection another program may want to paste.
void InputLine::copyTo(int mode) const
{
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
    // Copied first, since remove() takes the selection away.
    copy();
    remove(selectionStart(), selectionEnd());
}

void InputLine::paste()
{
    QString pasted = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // Every character is kept, line breaks included: they are part of what is sent.
    if (!pasted.isEmpty())
        insert(pasted);
}

// The common end of every change to the text. The kept layout still shows the old text, so it goes
// before anything can measure with it.
void InputLine::textChanged()
{
    invalidateView();
    ensureCursorVisible();
    restartBlink();
    update();
}

// With keepAnchor the anchor stays put and the selection stretches to the new position; without it
// the selection collapses there. The position may lie outside the text, as it is clamped first.
void InputLine::moveCursor(qsizetype position, bool keepAnchor)
{
    cursor_ = std::clamp<qsizetype>(position, 0, text_.size());
    if (!keepAnchor)
        anchor_ = cursor_;
    cursorChanged();
}

// The common end of cursor and selection changes that leave the text alone. The blink restarts so
// that the cursor is visible at once where it has moved, and assistive tools hear of the cursor
// first and then of any selection.
void InputLine::cursorChanged()
{
    ensureCursorVisible();
    restartBlink();
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent cursorEvent(this, int(cursor_));
        QAccessible::updateAccessibility(&cursorEvent);
        if (hasSelectedText()) {
            QAccessibleTextSelectionEvent event(this, int(selectionStart()), int(selectionEnd()));
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Looks at no more than GraphemeReach units, so the cost does not grow with the line. With "e" and
// a combining accent at 5 and 6, position 5 leads to 7. Before the end of the text the result
// always lies past the given position, so repeated steps make progress.
qsizetype InputLine::nextGrapheme(qsizetype position) const
{
    if (position >= text_.size())
        return text_.size();
    const qsizetype reach = std::min(GraphemeReach, text_.size() - position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(text_).mid(position, reach));
    const qsizetype next = finder.toNextBoundary();
    return position + (next > 0 ? next : reach);
}

// The slice ends at the position itself, so the boundary before its end is the start of the
// cluster to the left. When the finder has none to give, the start of the slice is used.
qsizetype InputLine::previousGrapheme(qsizetype position) const
{
    if (position <= 0)
        return 0;
    const qsizetype start = std::max<qsizetype>(0, position - GraphemeReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(text_).mid(start, position - start));
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return previous >= 0 ? start + previous : start;
}

// In "foo, bar" the stops from 0 are 3, before the comma, and then 5, past the comma and the
// blank.
qsizetype InputLine::nextWord(qsizetype position) const
{
    // As QTextLayout: past the rest of this word (or run of separators), then the blanks.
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

// The mirror of nextWord(): blanks first, then one word or one run of separators. In "foo, bar"
// the stops from 8 are 5, 3 and 0.
qsizetype InputLine::previousWord(qsizetype position) const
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

// The rectangle of the text itself in widget coordinates, one font height tall and centred. An odd
// spare pixel goes above: 20 pixels of contents and a 15 pixel font leave 3 above and 2 below. Its
// width is what layOut() and startShowing() measure against.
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

// Lays out the text from start on, first 256 characters, then 1024, then 4096, until it is wider
// than the view, reaches the end of the text or hits the cap. Each round lays the piece out
// afresh, which stays cheap because the first is nearly always enough.
void InputLine::layOut(Window &window, qsizetype start, int width, bool withPreedit) const
{
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    window.layout.setFont(font());
    window.layout.setTextOption(option);
    window.layout.setCacheEnabled(true);
    window.start = start;
    for (qsizetype chunk = FirstChunk;; chunk *= 4) {
        window.end = std::min(text_.size(), start + chunk);
        // Never end between the halves of a surrogate pair.
        if (window.end < text_.size() && text_[window.end].isLowSurrogate())
            ++window.end;
        window.layout.setText(text_.mid(start, window.end - start));
        // The preedit is not part of text_; the layout shows it at the cursor. When it does not
        // belong here, -1 and an empty string clear what an earlier use of the same layout may
        // have left.
        const bool preeditHere =
            withPreedit && !preedit_.isEmpty() && cursor_ >= start && cursor_ <= window.end;
        window.layout.setPreeditArea(preeditHere ? int(cursor_ - start) : -1,
                                     preeditHere ? preedit_ : QString());
        QList<QTextLayout::FormatRange> formats;
        if (preeditHere) {
            for (QTextLayout::FormatRange range : preeditFormats_) {
                // The input method counts its formats from the start of the preedit, the layout
                // from the start of the piece.
                range.start += int(cursor_ - start);
                formats.append(range);
            }
        }
        window.layout.setFormats(formats);
        // The line is given no width, so it is not wrapped at the view's edge. Its natural width
        // is read only after endLayout(), which completes such a line.
        window.layout.beginLayout();
        QTextLine line = window.layout.createLine();
        window.layout.endLayout();
        if (window.end == text_.size() || chunk >= MaxChunk || line.naturalTextWidth() > width)
            return;
    }
}

// Lays out on demand and returns a reference to the one shared layout. The next call after
// invalidateView() refills that same object, so positions read from the reference earlier do not
// carry over.
const InputLine::Window &InputLine::view() const
{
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

// Finds the first character to show so that the given position sits at the right edge with as much
// text before it as fits. It looks back 256 characters, then 1024, then 4096, as long as the piece
// still fits the view. It uses a layout of its own and leaves the kept one alone.
qsizetype InputLine::startShowing(qsizetype position) const
{
    const int width = std::max(1, lineRect().width() - 1); // the cursor's pixel too
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    for (qsizetype back = FirstChunk;; back *= 4) {
        qsizetype start = std::max<qsizetype>(0, position - back);
        if (start > 0 && text_[start].isLowSurrogate())
            --start;
        QTextLayout layout(text_.mid(start, position - start), font());
        layout.setTextOption(option);
        const bool preeditHere = !preedit_.isEmpty() && cursor_ == position;
        if (preeditHere)
            layout.setPreeditArea(int(position - start), preedit_);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const int end = int(position - start) + (preeditHere ? preeditCursor_ : 0);
        // What sticks out on the left when the position is at the right edge. With 10 pixel
        // characters, 300 pixels of room and position 1000, the piece starts at 744 and is 2560
        // wide; 2260 stick out, which is 226 characters, so the view starts at 970.
        const qreal excess = line.cursorToX(end) - width;
        if (excess <= 0) {
            if (start == 0 || back >= MaxChunk)
                return start;
            continue;
        }
        // The nearest boundary may lie just short of the excess, which would push the cursor out
        // of view; the loop moves on to the first one that does not.
        int p = line.xToCursor(excess, QTextLine::CursorBetweenCharacters);
        while (p < end && line.cursorToX(p) < excess)
            p = layout.nextCursorPosition(p);
        // With a preedit the boundary may fall inside it, and such an offset is no position in
        // text_, hence the limit.
        return start + std::min(p, int(position - start));
    }
}

// Moves first_ only as far as needed. A cursor left of the view becomes its first character; one
// past the right edge is brought to that edge by startShowing(); otherwise the view stays where it
// is.
void InputLine::ensureCursorVisible()
{
    const qsizetype before = first_;
    // An edit may have left the text shorter than the old scroll position.
    first_ = std::min(first_, text_.size());
    // An empty line needs no layout to show its cursor: the line a send has just emptied is
    // cleared in a few microseconds, ahead of the answer.
    if (cursor_ < first_ || (text_.isEmpty() && preedit_.isEmpty())) {
        first_ = cursor_;
    } else {
        invalidateView();
        const Window &window = view();
        // A cursor beyond the end of the laid-out piece has no x in it, so that case is settled
        // without measuring.
        const bool inWindow = cursor_ <= window.end;
        const qreal x =
            inWindow
                ? window.layout.lineAt(0).cursorToX(int(cursor_ - window.start) + preeditCursor_)
                : 0;
        if (!inWindow || x > lineRect().width() - 1)
            first_ = startShowing(cursor_);
    }
    // Text taken away at the end leaves room: show more of what lies before instead.
    if (first_ > 0) {
        invalidateView();
        const Window &window = view();
        if (window.end == text_.size() &&
            window.layout.lineAt(0).naturalTextWidth() < lineRect().width() - 1)
            first_ = std::min(first_, startShowing(text_.size()));
    }
    if (first_ != before)
        update();
    // The kept layout may have been made for another first_, so the next reader lays out again.
    invalidateView();
}

// Brings a position into view without moving the cursor; the next cursor move or edit scrolls back
// to the cursor if it is then out of view.
void InputLine::scrollTo(qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text_.size());
    if (position < first_) {
        first_ = position;
    } else {
        const Window &window = view();
        if (position > window.end ||
            window.layout.lineAt(0).cursorToX(int(position - window.start)) > lineRect().width())
            first_ = startShowing(position);
    }
    invalidateView();
    update();
}

// An invalid rectangle stands for a position outside the view, which callers test for. In
// right-to-left text the next boundary lies to the left, hence the minimum and the absolute width;
// the extra pixel makes up for the fractions cut off.
QRect InputLine::characterRect(qsizetype position) const
{
    const Window &window = view();
    if (position < window.start || position >= window.end)
        return QRect();
    const QTextLine line = window.layout.lineAt(0);
    const int from = int(position - window.start);
    const qreal x1 = line.cursorToX(from);
    const qreal x2 = line.cursorToX(window.layout.nextCursorPosition(from));
    const QRect area = lineRect();
    const QRect rect(area.x() + int(std::min(x1, x2)), area.y(), int(std::abs(x2 - x1)) + 1,
                     area.height());
    return rect.intersects(area) ? rect : QRect();
}

// The boundary between characters nearest to the point. A point left of the text gives an edge of
// the laid-out piece, not a character scrolled out before it, so dragging to the left needs the
// step in mouseMoveEvent().
qsizetype InputLine::positionAt(const QPoint &point) const
{
    const Window &window = view();
    const int x = point.x() - lineRect().x();
    return window.start + window.layout.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
}

// One pixel wider than the cursor on each side, so that repainting this area alone, as
// timerEvent() does, also covers a cursor drawn at a fraction of a pixel.
QRect InputLine::cursorRect() const
{
    const Window &window = view();
    const QRect area = lineRect();
    qreal x = 0;
    if (cursor_ >= window.start && cursor_ <= window.end)
        x = window.layout.lineAt(0).cursorToX(int(cursor_ - window.start) + preeditCursor_);
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    return QRect(area.x() + int(x) - 1, area.y(), width + 2, area.height());
}

// Wide enough for 17 letters "x", and at least 14 pixels plus margins tall even with a small font;
// the style then adds its frame.
QSize InputLine::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int h = std::max(metrics.height(), std::max(14, iconSize - 2)) + 2 * VerticalMargin;
    const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

// Still leaves room for the widest character of the font.
QSize InputLine::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int h = metrics.height() + std::max(2 * VerticalMargin, metrics.leading());
    const int w = metrics.maxWidth() + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

// Draws the panel, then the text with its selection, then the cursor, the latter two clipped to
// the contents because the laid-out piece usually runs past the right edge.
void InputLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame panel;
    panel.initFrom(this);
    panel.rect = contentsRect();
    panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    panel.features = QStyleOptionFrame::None;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    painter.setClipRect(contents);
    const QRect area = lineRect();
    const Window &window = view();
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        // The selection may reach far outside the view. Only its part within the laid-out piece is
        // passed on, counted from the start of that piece.
        const qsizetype from = std::max(selectionStart(), window.start);
        const qsizetype to = std::min(selectionEnd(), window.end);
        if (from < to) {
            QTextLayout::FormatRange range;
            range.start = int(from - window.start);
            range.length = int(to - from);
            const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
    }
    painter.setPen(palette().color(QPalette::Text));
    window.layout.draw(&painter, area.topLeft(), selections, contents);
    if (hasFocus() && cursorShown_ && cursor_ >= window.start && cursor_ <= window.end) {
        const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
        window.layout.drawCursor(&painter, area.topLeft(),
                                 int(cursor_ - window.start) + preeditCursor_, width);
    }
}

// Standard keys are tried first, then Backspace, then typed text, since a key such as Ctrl+C may
// carry text as well. With a selection, an arrow key collapses it to the side of the arrow instead
// of moving on by a character. False means the key was not used.
bool InputLine::handleKey(QKeyEvent *event)
{
    const auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    if (is(QKeySequence::Undo))
        undo();
    else if (is(QKeySequence::Redo))
        redo();
    else if (is(QKeySequence::Cut))
        cut();
    else if (is(QKeySequence::Copy))
        copy();
    else if (is(QKeySequence::Paste))
        paste();
    else if (is(QKeySequence::SelectAll))
        selectAll();
    else if (is(QKeySequence::MoveToNextChar))
        moveCursor(hasSelectedText() ? selectionEnd() : nextGrapheme(cursor_), false);
    else if (is(QKeySequence::MoveToPreviousChar))
        moveCursor(hasSelectedText() ? selectionStart() : previousGrapheme(cursor_), false);
    else if (is(QKeySequence::SelectNextChar))
        moveCursor(nextGrapheme(cursor_), true);
    else if (is(QKeySequence::SelectPreviousChar))
        moveCursor(previousGrapheme(cursor_), true);
    else if (is(QKeySequence::MoveToNextWord))
        moveCursor(nextWord(cursor_), false);
    else if (is(QKeySequence::MoveToPreviousWord))
        moveCursor(previousWord(cursor_), false);
    else if (is(QKeySequence::SelectNextWord))
        moveCursor(nextWord(cursor_), true);
    else if (is(QKeySequence::SelectPreviousWord))
        moveCursor(previousWord(cursor_), true);
    else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::MoveToStartOfBlock) ||
             is(QKeySequence::MoveToStartOfDocument))
        moveCursor(0, false);
    else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::MoveToEndOfBlock) ||
             is(QKeySequence::MoveToEndOfDocument))
        moveCursor(text_.size(), false);
    else if (is(QKeySequence::SelectStartOfLine) || is(QKeySequence::SelectStartOfBlock) ||
             is(QKeySequence::SelectStartOfDocument))
        moveCursor(0, true);
    else if (is(QKeySequence::SelectEndOfLine) || is(QKeySequence::SelectEndOfBlock) ||
             is(QKeySequence::SelectEndOfDocument))
        moveCursor(text_.size(), true);
    else if (is(QKeySequence::Delete))
        hasSelectedText() ? remove(selectionStart(), selectionEnd())
                          : remove(cursor_, nextGrapheme(cursor_));
    else if (is(QKeySequence::DeleteEndOfWord))
        hasSelectedText() ? remove(selectionStart(), selectionEnd())
                          : remove(cursor_, nextWord(cursor_));
    else if (is(QKeySequence::DeleteStartOfWord))
        hasSelectedText() ? remove(selectionStart(), selectionEnd())
                          : remove(previousWord(cursor_), cursor_);
    else if (is(QKeySequence::DeleteCompleteLine))
        remove(0, text_.size());
    else if (event->key() == Qt::Key_Backspace &&
             !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        // A code point at a time, as QLineEdit: an accent typed last can be taken back alone.
        qsizetype from = cursor_ - 1;
        if (from > 0 && text_[from].isLowSurrogate() && text_[from - 1].isHighSurrogate())
            --from;
        // At the start of the text from is -1; replace() clamps it to 0 and finds nothing to
        // remove.
        hasSelectedText() ? remove(selectionStart(), selectionEnd()) : remove(from, cursor_);
    } else {
        // Control characters, such as the one Escape carries, are no text to insert. Alt is not
        // ruled out, as some layouts type characters with it.
        const QString typed = event->text();
        if (typed.isEmpty() || !typed.front().isPrint() ||
            (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        insert(typed);
    }
    return true;
}

bool InputLine::event(QEvent *event)
{
    // Accepting this event makes Qt deliver the key as an ordinary key press instead of triggering
    // a shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // The editing keys belong to the line, not to a shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        static constexpr QKeySequence::StandardKey editing[] = {
            QKeySequence::Undo,
            QKeySequence::Redo,
            QKeySequence::Cut,
            QKeySequence::Copy,
            QKeySequence::Paste,
            QKeySequence::SelectAll,
            QKeySequence::Delete,
            QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteStartOfWord,
            QKeySequence::MoveToNextWord,
            QKeySequence::MoveToPreviousWord,
            QKeySequence::SelectNextWord,
            QKeySequence::SelectPreviousWord,
            QKeySequence::MoveToStartOfLine,
            QKeySequence::MoveToEndOfLine,
            QKeySequence::SelectStartOfLine,
            QKeySequence::SelectEndOfLine,
        };
        // The same test as for typed text in handleKey(); the two have to agree, or a shortcut
        // could take a character the line would have inserted.
        const bool printable = !key->text().isEmpty() && key->text().front().isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (printable || std::any_of(std::begin(editing), std::end(editing),
                                     [key](auto k) { return key->matches(k); }))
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
    if (handleKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// Committed text goes in first, at the old cursor, and only then does the new preedit replace the
// old one. A selection is replaced as a whole, and the event's replacement range is then not used.
void InputLine::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (hasSelectedText()) {
            replace(selectionStart(), selectionEnd(), event->commitString(), false);
        } else {
            // The range is relative to the cursor: at cursor 10, a start of -3 with length 3
            // replaces the characters from 7 to 10.
            const qsizetype start =
                std::clamp<qsizetype>(cursor_ + event->replacementStart(), 0, text_.size());
            replace(start, start + event->replacementLength(), event->commitString(),
                    event->commitString().size() == 1);
        }
    }
    preedit_ = event->preeditString();
    // The end of the preedit unless a cursor attribute says otherwise; one of length 0 asks for
    // the cursor to be hidden.
    preeditCursor_ = int(preedit_.size());
    preeditFormats_.clear();
    cursorShown_ = true;
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = a.start;
            cursorShown_ = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                preeditFormats_.append(QTextLayout::FormatRange{a.start, a.length, format});
        } else if (a.type == QInputMethodEvent::Selection) {
            anchor_ = std::clamp<qsizetype>(a.start, 0, text_.size());
            cursor_ = std::clamp<qsizetype>(a.start + a.length, 0, text_.size());
        }
    }
    // The offset is added to the cursor's place wherever it is measured or drawn, so without a
    // preedit it has to be 0.
    if (preedit_.isEmpty())
        preeditCursor_ = 0;
    invalidateView();
    ensureCursorVisible();
    update();
}

// Positions are reported within the surrounding text, not the whole line. With the cursor at 5000
// in a long text, the piece runs from 3976 to 6024 and the cursor is reported as 1024; an anchor
// at 100 is clamped to 0. Only the absolute position is given in full.
QVariant InputLine::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype from = std::max<qsizetype>(0, cursor_ - SurroundingReach);
    const qsizetype to = std::min(text_.size(), cursor_ + SurroundingReach);
    const auto local = [from, to](qsizetype p) { return int(std::clamp(p, from, to) - from); };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
        return cursorRect();
    case Qt::ImAnchorRectangle: {
        // An anchor out of view, or at the very end of the text, has no character rectangle, so
        // the cursor's is given instead.
        const QRect anchor = characterRect(anchor_);
        return anchor.isValid() ? anchor : cursorRect();
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return local(cursor_);
    case Qt::ImAnchorPosition:
        return local(anchor_);
    case Qt::ImAbsolutePosition:
        return QVariant::fromValue(cursor_);
    case Qt::ImSurroundingText:
        return text_.mid(from, to - from);
    case Qt::ImTextBeforeCursor:
        return text_.mid(from, cursor_ - from);
    case Qt::ImTextAfterCursor:
        return text_.mid(cursor_, to - cursor_);
    case Qt::ImCurrentSelection: {
        if (!hasSelectedText())
            return QString();
        const qsizetype start = std::clamp(selectionStart(), from, to);
        return text_.mid(start, std::clamp(selectionEnd(), from, to) - start);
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

// Shift with the left button stretches the selection from the old anchor. The middle button pastes
// the mouse selection at the pointer where the platform has one; the cursor moves there first,
// which collapses any selection, so the paste does not replace it.
void InputLine::mousePressEvent(QMouseEvent *event)
{
    const qsizetype at = positionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        moveCursor(at, event->modifiers() & Qt::ShiftModifier);
        selectingByMouse_ = true;
        event->accept();
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString selection = QGuiApplication::clipboard()->text(QClipboard::Selection);
        moveCursor(at, false);
        if (!selection.isEmpty())
            insert(selection);
        event->accept();
    } else {
        QWidget::mousePressEvent(event);
    }
}

void InputLine::mouseMoveEvent(QMouseEvent *event)
{
    if (!selectingByMouse_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // On the right, the laid-out piece runs past the edge while there is more text, so this can be
    // a position out of view, and moving there scrolls.
    qsizetype at = positionAt(point);
    // Dragging past the left edge scrolls back a character at a time.
    if (point.x() < lineRect().left() && first_ > 0)
        at = previousGrapheme(first_);
    moveCursor(at, true);
    event->accept();
}

void InputLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && selectingByMouse_) {
        selectingByMouse_ = false;
        // Offered to other programs once the drag is over, not at every step of it.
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
    // The word under the pointer, or the single character when it is no word.
    const qsizetype at = std::min(positionAt(event->position().toPoint()), text_.size());
    qsizetype start = at;
    qsizetype end = at;
    // Bounds the search to WordReach on either side, so a double click in a huge unbroken text
    // stays quick.
    const qsizetype lowest = std::max<qsizetype>(0, at - WordReach);
    const qsizetype highest = std::min(text_.size(), at + WordReach);
    while (start > lowest && isWordCharacter(text_[start - 1]))
        --start;
    while (end < highest && isWordCharacter(text_[end]))
        ++end;
    if (start == end && end < text_.size())
        end = nextGrapheme(end);
    anchor_ = start;
    cursor_ = end;
    cursorChanged();
    // Done here because a double click does not set selectingByMouse_, so the release that follows
    // will not do it.
    if (QGuiApplication::clipboard()->supportsSelection())
        copyTo(QClipboard::Selection);
    event->accept();
}

// What is enabled is settled when the menu is made, so it should be made anew each time it is
// shown. It is a child of the line, but a caller who is done with it can delete it sooner, as
// contextMenuEvent() does.
QMenu *InputLine::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [&](const char *caption, QKeySequence::StandardKey key, bool enabled,
                         auto slot) {
        QAction *action = menu->addAction(translated(caption), this, slot);
        action->setShortcut(key);
        action->setEnabled(enabled);
    };
    add("&Undo", QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
    add("&Redo", QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, hasSelectedText(), [this] { cut(); });
    add("&Copy", QKeySequence::Copy, hasSelectedText(), [this] { copy(); });
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    // An unknown key gives the entry no shortcut.
    add("Delete", QKeySequence::UnknownKey, hasSelectedText(),
        [this] { remove(selectionStart(), selectionEnd()); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !text_.isEmpty(), [this] { selectAll(); });
    return menu;
}

void InputLine::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // Returns only once the menu has closed, after which the menu is deleted.
    menu->exec(event->globalPos());
}

void InputLine::focusInEvent(QFocusEvent *event)
{
    // Tabbing into the line selects it, as in QLineEdit, so that typing replaces it.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason)
        selectAll();
    restartBlink();
    update();
    QWidget::focusInEvent(event);
}

void InputLine::focusOutEvent(QFocusEvent *event)
{
    // When the window is deactivated or a popup opens, the selection stays: the context menu's
    // Cut, Copy and Delete work on it.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        deselect();
    // Comes after deselect(), which passes through restartBlink().
    blink_.stop();
    update();
    QWidget::focusOutEvent(event);
}

void InputLine::resizeEvent(QResizeEvent *event)
{
    // The width decides both how much text is laid out and where the view starts.
    invalidateView();
    ensureCursorVisible();
    QWidget::resizeEvent(event);
}

void InputLine::changeEvent(QEvent *event)
{
    // The layout takes in the font and the direction, and lineRect() the style, so after any of
    // these the kept layout and first_ no longer fit.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        invalidateView();
        ensureCursorVisible();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// Shows the cursor at once and starts a fresh interval, so it does not vanish while the user types
// or moves. The flash time covers a full cycle: 1000 ms means 500 on and 500 off. A time of 0
// stops the timer and leaves the cursor steadily shown.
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
    // Only the cursor's own area is repainted at each blink.
    update(cursorRect());
}
