#include "NativeWindow.h"

#include "Controls.h"
#include "DefinitionFont.h"
#include "DevicePixels.h"
#include "Forms.h"
#include "NativeControls.h"
#include "QtText.h"
#include "WindowFrame.h"
#include "WindowHints.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

Placement::Rect rectOf(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace

bool QtFormWidget::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        form_.Activated(true);
    else if (event->type() == QEvent::WindowDeactivate)
        form_.Activated(false);
    return QWidget::event(event);
}

void QtFormWidget::closeEvent(QCloseEvent *event)
{
    // The form decides: the main window ends the run, any other window hides.
    event->ignore();
    form_.Close();
}

void QtFormWidget::changeEvent(QEvent *event)
{
    // The definition sets the window's font before it creates the controls, so settling it here
    // lays nothing out twice.
    if (event->type() == QEvent::FontChange && font().pointSizeF() > 0)
        setFont(DefinitionFont(font()));
    QWidget::changeEvent(event);
}

std::unique_ptr<NativeWindow> NativeWindow::Create(TForm &form, int width, int height)
{
    return std::make_unique<QtWindow>(form, width, height);
}

QtWindow::QtWindow(TForm &form, int width, int height)
    : widget_(std::make_unique<QtFormWidget>(form))
{
    widget_->resize(width, height);
}

QtWindow::~QtWindow() = default;

void QtWindow::SetName(const std::string &name)
{
    widget_->setObjectName(QtText::FromUtf8(name));
}

void QtWindow::SetCaption(const std::string &caption)
{
    widget_->setWindowTitle(QtText::FromUtf8(caption));
}

std::string QtWindow::Caption() const
{
    return QtText::ToUtf8(widget_->windowTitle());
}

void QtWindow::SetFont(const std::string &family, int points, bool bold, bool italic)
{
    QFont font;
    font.setFamilies({QtText::FromUtf8(family)});
    if (points > 0)
        font.setPointSize(points);
    font.setBold(bold);
    font.setItalic(italic);
    widget_->setFont(font);
}

void QtWindow::SetFrame(const FormSettings &settings)
{
    if (settings.fixedSize)
        widget_->setFixedSize(widget_->size());
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (settings.systemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (settings.minimize)
        flags |= Qt::WindowMinimizeButtonHint;
    if (settings.maximize)
        flags |= Qt::WindowMaximizeButtonHint;
    widget_->setWindowFlags(flags);
}

void QtWindow::SetOwner(NativeWindow &owner)
{
    owner_ = static_cast<QtWindow *>(&owner);
    // Qt names an owner to the window manager (WM_TRANSIENT_FOR) only for a dialog-type window;
    // the border icons and the fixed frame stay as the definition set them. Owned, the window has
    // no taskbar entry of its own and is minimised along with its owner.
    widget_->setWindowFlags((widget_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

void QtWindow::SetTabOrder(const std::vector<NativeControl *> &order)
{
    QWidget *previous = nullptr;
    for (NativeControl *control : order) {
        if (!control->Owner().TabStop())
            continue;
        QWidget *widget = QtForms::Widget(*control);
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void QtWindow::prepare()
{
    if (!widget_->testAttribute(Qt::WA_WState_Created))
        widget_->Create();
    QWidget *owner = owner_ ? owner_->Widget() : nullptr;
    if (owner && owner->winId() &&
        widget_->windowHandle()->transientParent() != owner->windowHandle())
        widget_->windowHandle()->setTransientParent(owner->windowHandle());
}

Placement::Rect QtWindow::Frame()
{
    prepare();
    // Not mapped yet, the frame the window manager will give it; mapped, the one it gave.
    const WindowFrame::Frame frame = WindowFrame::Extents(widget_.get());
    frame_ = frame.extents;
    if (!shown_ && !frame.told)
        // A window manager that tells frames only once it has framed the window: the window is
        // placed by the last frame seen, and again by its own once it is known.
        WindowFrame::WhenFramed(widget_.get(), frame_, [this] { widget_->Form().FrameSettled(); });
    return rectOf(DevicePixels::Outer(widget_.get(), frame_));
}

void QtWindow::MoveFrameTo(Placement::Point place)
{
    prepare();
    DevicePixels::MoveOuterTo(widget_.get(), QPoint(place.x, place.y), frame_);
}

Placement::Rect QtWindow::Desktop() const
{
    return rectOf(DevicePixels::Desktop());
}

Placement::Rect QtWindow::Monitor() const
{
    QScreen *screen = QGuiApplication::screenAt(widget_->frameGeometry().center());
    return rectOf(DevicePixels::ToDevice((screen ? screen : widget_->screen())->geometry()));
}

bool QtWindow::Visible() const
{
    return widget_->isVisible();
}

bool QtWindow::Active() const
{
    return widget_->isActiveWindow();
}

void QtWindow::Show()
{
    prepare();
    // Shown again only once the window manager has let it go, which also clears its marks.
    if (shown_ && !widget_->isVisible())
        WindowHints::AwaitWithdrawn(widget_.get());
    if (owner_)
        WindowHints::MarkSkipTaskbar(widget_.get());
    // A window the user (or its owner) minimised would otherwise be mapped minimised again.
    if (widget_->windowState() & Qt::WindowMinimized)
        widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
    widget_->setVisible(true);
    shown_ = true;
    widget_->activateWindow();
}

void QtWindow::Hide()
{
    widget_->setVisible(false);
}

void QtWindow::Activate()
{
    widget_->activateWindow();
}

NativeControl *QtWindow::Focused() const
{
    QWidget *focus = widget_->focusWidget();
    for (TComponent *component : widget_->Form().Components())
        if (auto *control = dynamic_cast<TControl *>(component);
            control && QtForms::Widget(control->Native()) == focus)
            return &control->Native();
    return nullptr;
}

void QtWindow::Focus(NativeControl &control)
{
    QtForms::Widget(control)->setFocus(Qt::ActiveWindowFocusReason);
}
