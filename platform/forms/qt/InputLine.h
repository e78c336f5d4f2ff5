#pragma once

#include "InputLineNews.h"
#include "InputText.h"

#include <QBasicTimer>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

class QMenu;

// A one-line text input whose cost follows what is in view, not the length of its text.
//
// Written by hand because Qt has no way to get this: QLineEdit lays out and shapes its whole
// text (one QTextLayout) on every change and measures it on every paint, in every echo mode, so
// a line of a few megabytes freezes the window for seconds; QPlainTextEdit lays out a block
// whole as well. This control keeps the text in one QString (two bytes a character) and shapes
// only a window of it that starts at the first character in view. The view scrolls by
// characters, so nothing left of it is ever measured.
//
// It offers QLineEdit's editing: the standard key sequences (characters, words, line ends,
// selection, undo and redo, clipboard), the mouse (click, drag, double-click, the X11
// selection, the context menu), input methods and a text interface for screen readers. The
// text and what editing does to it are an InputText, and the keys one table (InputLineKeys);
// this control turns events into calls on the text, then lays out, paints and announces what
// they did.
class InputLine : public QWidget
{
    Q_OBJECT

public:
    explicit InputLine(QWidget *parent = nullptr);
    ~InputLine() override;

    QString text() const { return model_.text(); }
    // Replaces the whole text, as a program does: the cursor goes to the end, the undo history
    // is forgotten.
    void setText(const QString &text);

    qsizetype cursorPosition() const { return model_.cursor(); }
    void setCursorPosition(qsizetype position);
    bool hasSelectedText() const { return model_.hasSelection(); }
    QString selectedText() const { return model_.selectedText(); }
    qsizetype selectionStart() const { return model_.selectionStart(); } // -1 with none
    qsizetype selectionEnd() const { return model_.selectionEnd(); }     // -1 with none
    void setSelection(qsizetype start, qsizetype length);
    void selectAll();
    void deselect();
    // Replaces the selection (or inserts at the cursor), as typing does.
    void insert(const QString &text);
    void remove(qsizetype start, qsizetype end);

    void cut();
    void copy() const;
    void paste();
    void undo();
    void redo();
    bool isUndoAvailable() const { return model_.isUndoAvailable(); }
    bool isRedoAvailable() const { return model_.isRedoAvailable(); }

    // The first character in view; the view scrolls so that the cursor stays in it.
    qsizetype firstVisible() const { return first_; }
    // Where the character at `position` is drawn (widget coordinates), empty when out of view.
    QRect characterRect(qsizetype position) const;
    // The position nearest to `point` (widget coordinates) among the characters in view.
    qsizetype positionAt(const QPoint &point) const;
    QRect cursorRect() const;
    // Scrolls so that `position` is in view.
    void scrollTo(qsizetype position);

    // The menu the right button opens (undo, redo, cut, copy, paste, delete, select all), in
    // the words of Qt's translations; the caller owns it, as with QLineEdit's.
    QMenu *createStandardContextMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // The laid-out window of text that the view shows.
    struct Window
    {
        qsizetype start = 0;
        qsizetype end = 0;
        QTextLayout layout;
    };

    // Follows what a call on the text did with the view, and tells screen readers.
    void reflect(const InputText::Outcome &outcome);
    void perform(EditCommand command);
    void cursorChanged();
    void textChanged();
    QRect lineRect() const;
    // Lays out [start, ...) far enough to fill `width` pixels (or to the end of the text).
    void layOut(Window &window, qsizetype start, int width, bool withPreedit) const;
    const Window &view() const;
    void invalidateView();
    void ensureCursorVisible();
    // The first position from which [first, position) fits in the view.
    qsizetype startShowing(qsizetype position) const;
    void restartBlink();
    void copyTo(int mode) const;

    InputText model_;
    InputLineNews news_{*this};
    qsizetype first_ = 0;
    QString preedit_;
    int preeditCursor_ = 0;
    QList<QTextLayout::FormatRange> preeditFormats_;
    mutable Window view_;
    mutable bool viewValid_ = false;
    bool cursorShown_ = true;
    QBasicTimer blink_;
    bool selectingByMouse_ = false;
};
