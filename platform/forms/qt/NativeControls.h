#pragma once

#include "InputLine.h"
#include "seams/NativeWindow.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

class ListView;
class TButton;
class TControl;
class TEdit;
class TForm;
class TLabel;
class TListBox;

// The widgets of the forms and their controls, for the Qt backend itself and for tests that
// drive them as the user does.
namespace QtForms {

QWidget *Widget(const TForm *form);
QWidget *Widget(const NativeControl &control);
QWidget *Widget(const TControl *control);
QPushButton *Widget(const TButton *button);
InputLine *Widget(const TEdit *edit);
QLabel *Widget(const TLabel *label);
ListView *Widget(const TListBox *list);

} // namespace QtForms

// The place of a control in its window's tab order; -1 for a control that takes no focus.
int TabOrderOf(const QWidget *control);

// A native control of the Qt backend: it owns its widget, a child of the form's widget (or
// standing alone, a test's), named and placed as the definition says.
class QtControlBase
{
public:
    virtual ~QtControlBase() = default;
    virtual QWidget *Widget() const = 0;
};

template <class Native, class QtWidget> class QtControl : public Native, public QtControlBase
{
public:
    QtControl(TControl &owner, std::unique_ptr<QtWidget> widget)
        : Native(owner), widget_(std::move(widget))
    {
    }
    QtWidget *Widget() const override { return widget_.get(); }

    void SetName(const std::string &name) override
    {
        widget_->setObjectName(QString::fromStdString(name));
    }
    void Place(const Placement::Rect &r) override
    {
        widget_->setGeometry(r.x, r.y, r.width, r.height);
    }
    Placement::Rect Place() const override
    {
        const QRect r = widget_->geometry();
        return {r.x(), r.y(), r.width(), r.height()};
    }
    void SetCaption(const std::string &) override {}
    void SetAccessibleName(const std::string &name) override
    {
        widget_->setAccessibleName(QString::fromStdString(name));
    }

private:
    std::unique_ptr<QtWidget> widget_;
};

// A push button that Enter presses as Space does (Qt keeps Enter for default buttons, and no
// button of a definition is one).
class QtButtonWidget : public QPushButton
{
    Q_OBJECT

public:
    explicit QtButtonWidget(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
