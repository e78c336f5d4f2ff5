#pragma once

#include "ListCopy.h"
#include "Strings.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <memory>
#include <string_view>

class QMenu;
class TListBox;
class TListBoxAccessible;

// The view of a list box (TListBox): a single-selection list of text items with a fixed item
// height. It paints only the rows in view, and only the part of a long item that can be seen,
// so its cost does not grow with the number or the length of the items; it reads them straight
// from the list's store.
class ListView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    ListView(TListBox &owner, QWidget *parent);
    ~ListView() override;

    TStrings *Items() { return &items_; }
    const TStrings *Items() const { return &items_; }

    int ItemHeight() const { return itemHeight_; }
    // As the list's ItemHeight; ApplyItemHeight is the list's own word to its view.
    void SetItemHeight(int height);
    void ApplyItemHeight(int height);
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    int TopIndex() const;

    // What item `index` shows: its characters, control bytes as visible symbols.
    QString DisplayText(int index) const;

    // Where item `index` is drawn, in viewport coordinates; empty when it is out of view.
    QRect ItemRect(int index) const;
    // The item drawn at `pos` (viewport coordinates), or -1.
    int ItemAt(const QPoint &pos) const;

    // The most items the list takes (by default as many as an int can count).
    void SetItemLimit(int limit);

    // Puts the text of what `command` copies on the clipboard (ListCopy); with nothing to copy
    // the clipboard keeps what it had. Ctrl+C and Ctrl+Insert copy the selected item.
    void Copy(ListCopy::Command command);
    // The menu the right button, the menu key and Shift+F10 open: "Копировать", "Копировать
    // всё"; the caller owns it.
    QMenu *CreateContextMenu();
    // Opens that menu as the keyboard does, at the selected item, and waits until it closes.
    void ShowContextMenu();

    // Told by the list of each change of its items.
    void ItemsAdded();
    void ItemsCleared();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class TListBoxAccessible;
    // Brings the scroll range and the view up to date; unless `all`, only rows appended since
    // the last refresh that stand in view are painted again.
    void refresh(bool all = true);
    void updateScrollRange();
    int visibleRows() const;
    void select(int index);
    void ensureVisible(int index);
    int focusRow() const;
    // How many leading bytes of `bytes` can show in a row: their advances summed until the
    // row is full, with room to spare for kerning.
    qsizetype visibleBytes(std::string_view bytes) const;
    void notifyFocus();
    // Loads the glyphs of all 256 bytes, a slice at a time in idle time, so that a flood of
    // varied bytes finds them ready instead of waiting for the font files. Begun by the first
    // item, not at start-up: a list that never shows control bytes never loads their font.
    void warmGlyphs(int from);

    TListBox &owner_;
    TStrings &items_;
    int itemHeight_ = 13;
    int itemIndex_ = -1;
    // Appends between frames are folded into one refresh.
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
    int countShown_ = 0;
    mutable std::array<quint8, 256> advance_{}; // of each byte's display glyph, capped
    mutable bool advancesMeasured_ = false;
    enum class Glyphs { Cold, Warming, Warm } glyphs_ = Glyphs::Cold;
    std::string paintScratch_;
    TListBoxAccessible *accessible_ = nullptr;
    bool menuShownByPlatform_ = false; // for the menu key's press that follows
};
