// The boxes as QMessageBoxes, read and closed from a timer that fires inside their own loop; Tab
// as a key event to the focused widget.
#include "FormDriver.h"

#include "Forms.h"
#include "NativeControls.h"
#include "NativeWindow.h"
#include "QtText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace FormDriver {

namespace {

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
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        seen.push_back(
            {QtText::ToUtf8(box->windowTitle()), QtText::ToUtf8(box->text()),
             box->icon() == QMessageBox::Critical,
             formOf(box->windowHandle() ? box->windowHandle()->transientParent() : nullptr)});
        box->buttons().first()->click();
    });
    timer.start();
    open();
    return seen;
}

void PressTab(TForm &form)
{
    QWidget *window = QtForms::Widget(&form);
    QWidget *focus = window->focusWidget();
    QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
}

} // namespace FormDriver
