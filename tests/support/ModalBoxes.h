#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWindow;

// What a test read off one modal box before closing it.
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    QString shownText;        // what the box's label renders, as plain text
    QRect frame;              // where it stands, frame included
    QWindow *owner = nullptr; // the window it belongs to (its transient parent)
};

// Watches for modal boxes while a test runs and closes each one through its own "OK" button, with a
// real click, after reading it. Its timer also fires inside the nested loop a box runs. With
// hold(), boxes stay open until release(), so a test can act while one is up.
class ModalBoxes : public QObject
{
    Q_OBJECT

public:
    ModalBoxes();

    const QList<SeenBox> &seen() const { return seen_; }
    QStringList texts() const;
    bool waitForCount(int count, int timeoutMs = 5000);
    void hold() { holding_ = true; }
    void release() { holding_ = false; }
    bool open() const; // a box is up right now
    void clear() { seen_.clear(); }
    // Called as each new box is first seen, while it is still open.
    std::function<void(const SeenBox &)> onSeen;

private:
    void poll();

    QTimer timer_;
    QList<SeenBox> seen_;
    QMessageBox *current_ = nullptr;
    bool holding_ = false;
};
