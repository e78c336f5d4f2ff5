// The boxes of the application seam over Qt Widgets: a QMessageBox, shown as plain text and
// centred by the frame the window manager gives it.
#include "seams/NativeApplication.h"

#include "BoxStyle.h"
#include "DevicePixels.h"
#include "Forms.h"
#include "NativeControls.h"
#include "Placement.h"
#include "QtText.h"
#include "WindowFrame.h"
#include "WindowHints.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {

// Qt centres a box by a frame it guesses; this one centres it by the frame the window manager
// gives it, once the box knows its own size, on the monitor of the window that owns it. A
// window manager that tells the frame only once it has framed the box has it centred again then.
class CentredBox : public QMessageBox
{
public:
    CentredBox(const QString &caption, const QString &text, QWidget *owner)
        : QMessageBox(NoIcon, caption, text, QMessageBox::NoButton), owner_(owner)
    {
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        activateWindow(); // a box comes to the front, as any window the program shows
        const WindowFrame::Frame frame = WindowFrame::Extents(this);
        centre(frame.extents);
        if (!frame.told)
            WindowFrame::WhenFramed(this, frame.extents,
                                    [this] { centre(WindowFrame::Extents(this).extents); });
    }

    void changeEvent(QEvent *event) override
    {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
            minimiseProgram();
    }

private:
    // A window manager may minimise a box, which keeps the program's windows disabled and has
    // no taskbar entry of its own (KWin lets any transient window be minimised, whatever its
    // hints ask). The program's main window goes along, so that its taskbar entry shows the
    // program minimised, and activating it there brings the box back with it.
    void minimiseProgram()
    {
        QWindow *main = windowHandle();
        while (main && main->transientParent())
            main = main->transientParent();
        if (main && main != windowHandle() && !(main->windowStates() & Qt::WindowMinimized))
            main->showMinimized();
    }

    void centre(QMargins frame)
    {
        QScreen *screen = owner_ ? owner_->screen() : QApplication::primaryScreen();
        const QRect area = DevicePixels::ToDevice(screen->geometry());
        const QSize outer = DevicePixels::Outer(this, frame).size();
        const Placement::Point place = Placement::DesktopCenter({area.width(), area.height()},
                                                                {outer.width(), outer.height()});
        DevicePixels::MoveOuterTo(this, area.topLeft() + QPoint(place.x, place.y), frame);
    }

    QPointer<QWidget> owner_;
};

} // namespace

void NativeApplication::ShowBox(BoxIcon icon, const std::string &caption, const std::string &text,
                                TForm *owner)
{
    // No parent widget: the box centres on the screen, not on a window.
    CentredBox box(QtText::FromUtf8(caption), QtText::FromUtf8(text),
                   owner ? QtForms::Widget(owner) : nullptr);
    // The boxes' own style draws the error icon sharp at any scale; the icon is set after it.
    box.setStyle(BoxStyle::Instance());
    box.setIcon(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText); // text from the network or a field is never markup
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    if (owner) {
        box.winId();
        box.windowHandle()->setTransientParent(QtForms::Widget(owner)->windowHandle());
        WindowHints::MarkSkipTaskbar(&box);
    }
    box.exec();
}
