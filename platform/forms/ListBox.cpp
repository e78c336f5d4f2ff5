/*
 * Shows byte-string items as rows of fixed height in a scrolling viewport. Items go in through
 * TStrings, which shares the widget's store and calls back through its owner pointer, so each add
 * or clear renews the scroll range and repaints. The scroll bar's value is the index of the top
 * row, where painting starts.
 */
#include "ListBox.h"

#include "CodePage.h"

#include <QPainter>
#include <QScrollBar>
#include <climits>
#include <vector>

// Placeholder store: one byte array per item.
class TListBoxStore
{
public:
    std::vector<AnsiString> items;
    int limit = INT_MAX;
    TListBox *owner = nullptr;
};

TStrings::TStrings(TListBoxStore &store) : store_(store) {}

int TStrings::Add(const AnsiString &text)
{
    // Checked before anything is stored, so a refused item leaves the list as it was: with a limit
    // of 2 the third Add throws.
    if (int(store_.items.size()) >= store_.limit)
        throw EOutOfResources(QStringLiteral("Unable to insert a line"));
    store_.items.push_back(text);
    store_.owner->itemsChanged();
    return int(store_.items.size()) - 1;
}

int TStrings::Count() const
{
    return int(store_.items.size());
}

AnsiString TStrings::Strings(int index) const
{
    return store_.items.at(size_t(index));
}

void TStrings::Clear()
{
    store_.items.clear();
    store_.owner->itemsChanged();
}

TListBox::TListBox(QWidget *parent)
    : TControl<QAbstractScrollArea>(parent), store_(std::make_unique<TListBoxStore>()),
      items_(*store_)
{
    // Add and Clear call through this pointer, so it must be set before items_ is used.
    store_->owner = this;
    setFocusPolicy(Qt::StrongFocus);
}

TListBox::~TListBox() = default;

void TListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    itemsChanged();
}

void TListBox::SetItemIndex(int index)
{
    itemIndex_ = index;
    viewport()->update();
}

int TListBox::TopIndex() const
{
    return verticalScrollBar()->value();
}

QString TListBox::DisplayText(int index) const
{
    const AnsiString &item = store_->items.at(size_t(index));
    return CodePage::ToDisplay(std::string_view(item.constData(), size_t(item.size())));
}

void TListBox::SetItemLimit(int limit)
{
    store_->limit = limit;
}

void TListBox::DefineProperty(const QByteArray &name, const QVariant &value)
{
    if (name == "ItemHeight")
        SetItemHeight(value.toInt());
    else
        TComponent::DefineProperty(name, value);
}

int TListBox::visibleRows() const
{
    return std::max(1, viewport()->height() / itemHeight_);
}

void TListBox::updateScrollRange()
{
    // The range counts rows, not pixels: 10 items with 4 visible rows give 0 to 6, and a list that
    // fits gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, items_.Count() - visibleRows()));
    verticalScrollBar()->setPageStep(visibleRows());
}

void TListBox::itemsChanged()
{
    updateScrollRange();
    viewport()->update();
}

void TListBox::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    const int top = TopIndex();
    // Goes on while a row's upper edge lies inside the viewport, so a partly visible last row is
    // drawn too: 100 pixels at 16 a row take seven rows.
    for (int row = top; row < items_.Count() && (row - top) * itemHeight_ < viewport()->height();
         ++row) {
        const QRect rect(2, (row - top) * itemHeight_, viewport()->width() - 2, itemHeight_);
        if (row == itemIndex_)
            painter.fillRect(rect, palette().highlight());
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         DisplayText(row));
    }
}

void TListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mousePressEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    QAbstractScrollArea::keyPressEvent(event);
}

void TListBox::scrollContentsBy(int, int)
{
    viewport()->update();
}
