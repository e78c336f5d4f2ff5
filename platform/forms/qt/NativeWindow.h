#pragma once

#include "seams/NativeWindow.h"

#include <QMargins>
#include <QWidget>
#include <memory>

class TForm;

// The widget of a form's window: it tells the form of the close box and of activation, and
// settles the definition's font.
class QtFormWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtFormWidget(TForm &form) : form_(form) {}
    TForm &Form() const { return form_; }
    void Create() { create(); }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TForm &form_;
};

// A form's window over Qt Widgets.
class QtWindow final : public NativeWindow
{
public:
    QtWindow(TForm &form, int width, int height);
    ~QtWindow() override;

    QtFormWidget *Widget() const { return widget_.get(); }

    void SetName(const std::string &name) override;
    void SetCaption(const std::string &caption) override;
    std::string Caption() const override;
    void SetFont(const std::string &family, int points, bool bold, bool italic) override;
    void SetFrame(const FormSettings &settings) override;
    void SetOwner(NativeWindow &owner) override;
    void SetTabOrder(const std::vector<NativeControl *> &order) override;

    Placement::Rect Frame() override;
    void MoveFrameTo(Placement::Point place) override;
    Placement::Rect Desktop() const override;
    Placement::Rect Monitor() const override;

    bool Visible() const override;
    bool Active() const override;
    void Show() override;
    void Hide() override;
    void Activate() override;

    NativeControl *Focused() const override;
    void Focus(NativeControl &control) override;

private:
    // Created, and named to the window manager as belonging to its owner, before it is asked
    // for a frame or mapped.
    void prepare();

    std::unique_ptr<QtFormWidget> widget_;
    QtWindow *owner_ = nullptr;
    QMargins frame_; // device pixels, as the window manager reported it last
    bool shown_ = false;
};
