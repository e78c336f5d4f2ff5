// The boxes as QMessageBoxes, read and closed from a timer that fires inside their own loop; Tab
// as a key event to the focused widget.
#include "FormDriver.h"

#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "NativeWindow.h"
#include "QtText.h"
#include "StdCtrls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace FormDriver {

namespace {

// The null checks on both sides matter: a form that has no native window yet has a null
// windowHandle(), which would otherwise match a box without a transient parent.
const TForm *formOf(const QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<QtFormWidget *>(widget);
            form && window && form->windowHandle() == window)
            return &form->Form();
    return nullptr;
}

} // namespace

std::vector<Box> BoxesOf(const std::function<void()> &open)
{
    std::vector<Box> seen;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box that is not yet shown or has no buttons is left for the next tick, 1 ms later.
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        Box seenBox;
        seenBox.caption = QtText::ToUtf8(box->windowTitle());
        seenBox.text = QtText::ToUtf8(box->text());
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        seenBox.plain = label && label->textFormat() == Qt::PlainText;
        seenBox.error = box->icon() == QMessageBox::Critical;
        for (const QAbstractButton *button : box->buttons())
            seenBox.buttons.push_back(QtText::ToUtf8(button->text()));
        seenBox.owner =
            formOf(box->windowHandle() ? box->windowHandle()->transientParent() : nullptr);
        seen.push_back(seenBox);
        // The click comes last because it ends the box's loop, and the box may be gone afterwards.
        // The timer keeps running, so if open() shows two boxes in turn, both are read and closed
        // in that order.
        box->buttons().first()->click();
    });
    timer.start();
    // Blocks while a box is up; the timer's callback runs inside that wait and fills `seen` by
    // reference.
    open();
    return seen;
}

std::u16string ItemShown(const TListBox &list, int index)
{
    const QString shown = QtForms::Widget(&list)->DisplayText(index);
    return {reinterpret_cast<const char16_t *>(shown.utf16()), size_t(shown.size())};
}

void PressTab(TForm &form)
{
    QWidget *window = QtForms::Widget(&form);
    QWidget *focus = window->focusWidget();
    // With no focused child the key goes to the form's own widget.
    QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
}

} // namespace FormDriver
