#include "Dialogs.h"

#include "ProgramIcon.h"
#include "WindowFrame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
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

// The boxes' style: the application's, with an error icon drawn from a scalable source at the
// box's pixel ratio (the style's own is a 32-pixel picture, blurred when scaled up), as large
// as the style's own stands at 100 %.
class BoxStyle final : public QProxyStyle
{
public:
    static BoxStyle *instance()
    {
        static BoxStyle *style = [] {
            auto *created = new BoxStyle;
            created->setParent(qApp); // gone with the application, after the last box
            return created;
        }();
        return style;
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        if (which == SP_MessageBoxCritical)
            return errorIcon_;
        return QProxyStyle::standardIcon(which, option, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric != PM_MessageBoxIconSize)
            return value;
        return QProxyStyle::standardIcon(SP_MessageBoxCritical, option, widget)
            .actualSize(QSize(value, value))
            .width();
    }

private:
    BoxStyle() : errorIcon_(ProgramIcon::FromResources(QStringLiteral(":/ERRORICON"))) {}

    QIcon errorIcon_;
};

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    // No parent widget: the box centres on the screen, not on a window.
    CentredBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton);
    box.setStyle(BoxStyle::instance());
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
