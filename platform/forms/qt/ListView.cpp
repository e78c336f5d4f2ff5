#include "ListView.h"

#include "ContextMenu.h"
#include "ListBoxAccessible.h"
#include "QtText.h"
#include "StdCtrls.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {

// One refresh a frame at 60 Hz is all the eye can use; a flood of appends must not spend its
// time repainting.
constexpr int FrameMs = 16;
// The list leaves 2 px before the text, so that it does not touch the frame.
constexpr int TextIndent = 2;

} // namespace

ListView::ListView(TListBox &owner, QWidget *parent)
    : QAbstractScrollArea(parent), owner_(owner), items_(*owner.Items())
{
    TListBoxAccessible::Install();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent fills every pixel itself.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        if (glyphs_ == Glyphs::Warming)
            refreshTimer_.start(FrameMs);
        else
            refresh(false);
    });
    updateScrollRange();
}

ListView::~ListView()
{
    if (accessible_)
        accessible_->Detach();
}

void ListView::SetItemHeight(int height)
{
    owner_.SetItemHeight(height);
}

void ListView::ApplyItemHeight(int height)
{
    if (height == itemHeight_)
        return;
    itemHeight_ = height;
    refresh();
}

void ListView::SetItemIndex(int index)
{
    if (index < 0 || index >= items_.Count())
        index = -1;
    if (index >= 0)
        ensureVisible(index);
    select(index);
}

int ListView::TopIndex() const
{
    return verticalScrollBar()->value();
}

QString ListView::DisplayText(int index) const
{
    items_.Check(index);
    std::string scratch;
    const TListBoxStore &store = items_.Store();
    return QtText::Display(store.Prefix(index, store.Size(index), scratch));
}

QRect ListView::ItemRect(int index) const
{
    const int top = TopIndex();
    if (index < top || index >= items_.Count())
        return QRect();
    const qint64 y = qint64(index - top) * itemHeight_;
    if (y >= viewport()->height())
        return QRect();
    return QRect(0, int(y), viewport()->width(), itemHeight_);
}

int ListView::ItemAt(const QPoint &pos) const
{
    if (!viewport()->rect().contains(pos))
        return -1;
    const qint64 row = qint64(TopIndex()) + pos.y() / itemHeight_;
    return row < items_.Count() ? int(row) : -1;
}

void ListView::SetItemLimit(int limit)
{
    owner_.SetItemLimit(limit);
}

int ListView::visibleRows() const
{
    return std::max(1, viewport()->height() / itemHeight_);
}

void ListView::updateScrollRange()
{
    const int rows = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(rows);
    bar->setRange(0, std::max(0, items_.Count() - rows));
}

void ListView::ItemsAdded()
{
    // The first items wait until the glyphs are loaded (a few frames, once), so that their
    // paint does not hold the window up while the font files are read.
    if (glyphs_ != Glyphs::Warm) {
        if (glyphs_ == Glyphs::Cold) {
            glyphs_ = Glyphs::Warming;
            QTimer::singleShot(0, this, [this] { warmGlyphs(0); });
        }
        if (!refreshTimer_.isActive())
            refreshTimer_.start(FrameMs);
        return;
    }
    if (refreshTimer_.isActive())
        return;
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : FrameMs;
    if (since >= FrameMs)
        refresh(false);
    else
        refreshTimer_.start(int(FrameMs - since));
}

void ListView::ItemsCleared()
{
    itemIndex_ = -1;
    countShown_ = 0;
    if (accessible_)
        accessible_->ItemsCleared();
    verticalScrollBar()->setValue(0);
    refresh();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

void ListView::refresh(bool all)
{
    refreshTimer_.stop();
    sinceRefresh_.start();
    updateScrollRange();
    const int count = items_.Count();
    // Appends land below what is shown once the list is full, so a flood repaints nothing but
    // the scroll bar.
    const int firstNew = countShown_ - TopIndex();
    if (all || countShown_ > count)
        viewport()->update();
    else if (count > countShown_ && firstNew <= visibleRows())
        viewport()->update(QRect(0, firstNew * itemHeight_, viewport()->width(),
                                 viewport()->height() - firstNew * itemHeight_));
    if (count > countShown_ && QAccessible::isActive()) {
        // The range, not one event per item: a reader asks for the items it wants.
        QAccessibleTableModelChangeEvent event(this,
                                               QAccessibleTableModelChangeEvent::RowsInserted);
        event.setFirstRow(countShown_);
        event.setLastRow(count - 1);
        QAccessible::updateAccessibility(&event);
    }
    countShown_ = count;
}

void ListView::ensureVisible(int index)
{
    // A pending refresh would leave the scroll range short of the newest items.
    if (refreshTimer_.isActive())
        refresh();
    const int top = TopIndex();
    const int rows = visibleRows();
    if (index < top)
        verticalScrollBar()->setValue(index);
    else if (index - top >= rows)
        verticalScrollBar()->setValue(index - rows + 1);
}

void ListView::select(int index)
{
    if (index == itemIndex_)
        return;
    // The focus rectangle may leave the first row, where it rests with nothing selected.
    viewport()->update(ItemRect(focusRow()));
    itemIndex_ = index;
    viewport()->update(ItemRect(focusRow()));
    if (index >= 0 && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Selection);
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
        notifyFocus();
    }
}

void ListView::notifyFocus()
{
    if (!hasFocus() || itemIndex_ < 0 || !QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(itemIndex_);
    QAccessible::updateAccessibility(&event);
}

int ListView::focusRow() const
{
    // With nothing selected the caret rests on the first row, where the keys start from.
    return std::max(itemIndex_, 0);
}

qsizetype ListView::visibleBytes(std::string_view bytes) const
{
    if (!advancesMeasured_) {
        const QFontMetrics metrics(viewport()->font());
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString glyph = QtText::Display(std::string_view(&byte, 1));
            advance_[size_t(b)] = quint8(std::clamp(metrics.horizontalAdvance(glyph), 0, 255));
        }
        advancesMeasured_ = true;
    }
    // A quarter more than the advances allow, as kerning can pull glyphs closer together.
    const int room = std::max(0, viewport()->width() - TextIndent);
    const int enough = room + room / 4 + 8;
    int used = 0;
    qsizetype count = 0;
    for (unsigned char byte : bytes) {
        if (used > enough)
            break;
        used += advance_[byte];
        ++count;
    }
    return count;
}

void ListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, palette().brush(QPalette::Base));

    const int top = TopIndex();
    const int width = viewport()->width();
    const qint64 firstRow = qint64(top) + std::max(0, area.top()) / itemHeight_;
    const qint64 lastRow = std::min<qint64>(items_.Count() - 1,
                                            qint64(top) + std::max(0, area.bottom()) / itemHeight_);
    // Only what can be seen is decoded and shaped; the rest of a long item is clipped anyway.
    // Zero-width glyphs cost bytes but no room, so the scan is capped rather than the width.
    constexpr qint64 ScanLimit = 4096;
    for (qint64 row = firstRow; row <= lastRow; ++row) {
        const QRect rect(0, int(row - top) * itemHeight_, width, itemHeight_);
        const bool selected = row == itemIndex_;
        if (selected)
            painter.fillRect(rect, palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const std::string_view prefix = items_.Store().Prefix(int(row), ScanLimit, paintScratch_);
        const QString text = QtText::Display(prefix.substr(0, size_t(visibleBytes(prefix))));
        painter.drawText(rect.adjusted(TextIndent, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

    const int focus = focusRow();
    if (hasFocus() && focus >= top && qint64(focus - top) * itemHeight_ < viewport()->height()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Shown whenever the list has focus, not only after keyboard use.
        option.state |= QStyle::State_KeyboardFocusChange;
        option.rect = QRect(0, (focus - top) * itemHeight_, width, itemHeight_);
        option.backgroundColor =
            palette().color(focus == itemIndex_ ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void ListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ListView::mousePressEvent(QMouseEvent *event)
{
    // The right button selects as the left does, then the context menu follows for it.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const int row = ItemAt(event->position().toPoint());
    if (row >= 0) {
        ensureVisible(row);
        select(row);
    }
    event->accept();
}

void ListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging moves the selection along, as far as the rows in view.
    const int y = std::clamp(int(event->position().y()), 0, viewport()->height() - 1);
    const int row = ItemAt(QPoint(0, y));
    if (row >= 0)
        select(row);
    event->accept();
}

void ListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    event->accept();
}

void ListView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return Copy(ListCopy::Command::Item);
    }
    const bool menuKey = event->key() == Qt::Key_Menu;
    if (menuKey || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        // X11 and Wayland turn the menu key into a context menu event of their own, which
        // comes first; the key itself opens the menu only where nothing did.
        const bool shown = menuKey && menuShownByPlatform_;
        menuShownByPlatform_ = false;
        if (!shown)
            ShowContextMenu();
        return;
    }
    const int count = items_.Count();
    const int page = std::max(1, visibleRows() - 1);
    const int current = itemIndex_;
    int target;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current < 0 ? 0 : current - 1;
        break;
    case Qt::Key_Down:
        target = current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_PageUp:
        target = current < 0 ? 0 : current - page;
        break;
    case Qt::Key_PageDown:
        target = current < 0 ? 0 : int(std::min<qint64>(qint64(current) + page, INT_MAX));
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
    if (count == 0)
        return;
    target = std::clamp(target, 0, count - 1);
    ensureVisible(target);
    select(target);
}

void ListView::Copy(ListCopy::Command command)
{
    const TListBoxStore &store = items_.Store();
    const ListCopy::Range range = ListCopy::RangeOf(command, store, itemIndex_);
    if (range.first > range.last)
        return;
    // Written straight into the text the clipboard keeps; QClipboard shares it, copies nothing.
    QString text(qsizetype(ListCopy::Length(store, range)), Qt::Uninitialized);
    ListCopy::Write(store, range, reinterpret_cast<char16_t *>(text.data()));
    QGuiApplication::clipboard()->setText(text);
}

QMenu *ListView::CreateContextMenu()
{
    std::vector<ContextMenu::Entry> entries;
    for (const ListCopy::Entry &entry : ListCopy::MenuEntries(items_.Store(), itemIndex_)) {
        const ListCopy::Command command = entry.command;
        entries.push_back(
            {QtText::FromUtf8(entry.caption),
             command == ListCopy::Command::Item ? QKeySequence(QKeySequence::Copy) : QKeySequence(),
             entry.enabled, [this, command] { Copy(command); }});
    }
    return ContextMenu::Make(this, entries);
}

void ListView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    menuShownByPlatform_ = event->reason() == QContextMenuEvent::Keyboard && event->spontaneous();
    // From the keyboard the menu opens at the selected item, or at the top of the list.
    const QRect item = ItemRect(itemIndex_);
    const QPoint anchor = viewport()->mapTo(this, item.isEmpty() ? QPoint(0, 0) : item.center());
    const std::unique_ptr<QMenu> menu(CreateContextMenu());
    ContextMenu::Exec(*menu, this, *event, anchor);
}

void ListView::ShowContextMenu()
{
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    contextMenuEvent(&event);
}

void ListView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ListView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    notifyFocus();
}

void ListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ListView::warmGlyphs(int from)
{
    // Unless the font is fully hinted, a paint draws text at a quarter-pixel precision, so each
    // glyph is drawn at the four positions it can land on (fully hinted, the four are one image).
    // Drawn into an image in the same format as the window's, the glyphs go into the same caches
    // the list's paints use.
    constexpr qint64 SliceNs = 2'000'000;
    QElapsedTimer slice;
    slice.start();
    QImage scratch(32, itemHeight_ * 2, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(viewport()->font());
    painter.setPen(palette().color(QPalette::Text));
    const qreal baseline = QFontMetricsF(viewport()->font()).ascent();
    int b = from;
    for (; b < 256 && slice.nsecsElapsed() < SliceNs; ++b) {
        const char byte = char(b);
        const QString glyph = QtText::Display(std::string_view(&byte, 1));
        for (int quarter = 0; quarter < 4; ++quarter)
            painter.drawText(QPointF(2 + quarter * 0.25, baseline), glyph);
    }
    if (b < 256) {
        QTimer::singleShot(0, this, [this, b] { warmGlyphs(b); });
        return;
    }
    glyphs_ = Glyphs::Warm;
    if (refreshTimer_.isActive())
        refresh(false);
}

void ListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        advancesMeasured_ = false;
        if (glyphs_ == Glyphs::Warm)
            glyphs_ = Glyphs::Cold;
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}
