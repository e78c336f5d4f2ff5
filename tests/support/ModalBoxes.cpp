/*
 * Polls for the active QMessageBox every 5 ms, records what it shows, passes the record to onSeen
 * and clicks the box shut unless held. The timer fires only while an event loop runs on this
 * object's thread, so a test has to wait through Qt for boxes to be handled.
 */
#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

ModalBoxes::ModalBoxes()
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalBoxes::poll);
    timer_.start();
}

QStringList ModalBoxes::texts() const
{
    QStringList all;
    for (const SeenBox &box : seen_)
        all << box.text;
    return all;
}

bool ModalBoxes::open() const
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

bool ModalBoxes::waitForCount(int count, int timeoutMs)
{
    // A box is recorded before it is clicked, so the count alone could be reached while the last
    // one is still up.
    return QTest::qWaitFor([&] { return seen_.size() >= count && !open(); }, timeoutMs);
}

void ModalBoxes::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    if (box != current_) {
        current_ = box;
        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        if (box->escapeButton())
            seen.escapeButton = box->escapeButton()->text();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            seen.shownText =
                label->textFormat() == Qt::PlainText ? label->text() : QString(); // not plain
        seen.frame = box->frameGeometry();
        seen.owner = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        seen_ << seen;
        if (onSeen)
            onSeen(seen);
    }
    if (holding_)
        return;
    QAbstractButton *ok = box->buttons().isEmpty() ? nullptr : box->buttons().first();
    if (ok) {
        // Cleared before the click, because the next box may be created at the same address and
        // would then pass for one already seen.
        current_ = nullptr;
        QTest::mouseClick(ok, Qt::LeftButton);
    }
}
