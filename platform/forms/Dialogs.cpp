#include "Dialogs.h"

#include "BoxStyle.h"
#include "WindowFrame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {

QPointer<QWidget> &owner()
{
    static QPointer<QWidget> window;
    return window;
}

// Qt centres a box by a frame it guesses; this one centres it by the frame the window manager
// gives it, once the box knows its own size.
class CentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        QScreen *screen = owner() ? owner()->screen() : QApplication::primaryScreen();
        WindowFrame::CentreOuter(this, screen->geometry());
    }
};

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    // No parent widget: the box centres on the screen, not on a window.
    CentredBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton);
    box.setStyle(BoxStyle::Instance());
    box.setIcon(icon);
    box.setTextFormat(Qt::PlainText); // text from the network or a field is never markup
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Owned by the program's active window (the settings window while the user works in it),
    // else by the main window, the box stands above it and shares the one taskbar entry.
    QWidget *ownedBy = QApplication::activeWindow();
    if (!ownedBy || !ownedBy->isVisible())
        ownedBy = owner();
    if (ownedBy && ownedBy->isVisible()) {
        box.winId();
        box.windowHandle()->setTransientParent(ownedBy->windowHandle());
        WindowFrame::MarkSkipTaskbar(&box);
    }
    box.exec();
}

} // namespace

void ShowMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, QApplication::applicationName(), text);
}

namespace Dialogs {

void ShowErrorBox(const QString &caption, const QString &text)
{
    showBox(QMessageBox::Critical, caption, text);
}

void SetOwner(QWidget *window)
{
    owner() = window;
}

} // namespace Dialogs
