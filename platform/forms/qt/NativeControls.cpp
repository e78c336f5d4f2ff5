// The controls of the window seam as Qt widgets: the button, the input line (InputLine), the
// label and the list's view (ListView).
#include "NativeControls.h"

#include "Forms.h"
#include "ListView.h"
#include "NativeWindow.h"
#include "QtText.h"
#include "StdCtrls.h"

#include <QKeyEvent>

namespace {

// Adapts Qt widgets to the control interfaces the forms use, and finds the widget again from a
// form's control. The Create functions build an adapter, which owns its widget and passes calls to
// it, with the window's widget as parent. Button clicks travel the other way, from the Qt signal
// to the owner's Click. The QtForms::Widget overloads go through the native object to its widget,
// so they need one to exist already; the typed overloads rely on the widget class chosen by the
// matching adapter.
class QtButton final : public QtControl<NativeControl, QtButtonWidget>
{
public:
    QtButton(TButton &owner, QWidget *parent)
        : QtControl(owner, std::make_unique<QtButtonWidget>(parent))
    {
        // The lambda keeps a reference to the owner for as long as the widget lives, so the
        // TButton must outlive its clicks.
        QObject::connect(Widget(), &QPushButton::clicked, [&owner] { owner.Click(); });
    }
    void SetCaption(const std::string &text) override { Widget()->setText(QtText::FromUtf8(text)); }
};

class QtEdit final : public QtControl<NativeEdit, InputLine>
{
public:
    QtEdit(TEdit &owner, QWidget *parent) : QtControl(owner, std::make_unique<InputLine>(parent)) {}
    // Field contents cross as AnsiString but captions as UTF-8, so the two pairs of conversions
    // are not interchangeable.
    AnsiString Text() const override { return QtText::ToAnsi(Widget()->text()); }
    void SetText(const AnsiString &text) override { Widget()->setText(QtText::FromAnsi(text)); }
};

class QtLabel final : public QtControl<NativeLabel, QLabel>
{
public:
    QtLabel(TLabel &owner, QWidget *parent) : QtControl(owner, std::make_unique<QLabel>(parent))
    {
        // By default QLabel guesses the format, and a caption that looks like HTML would be
        // rendered as markup.
        Widget()->setTextFormat(Qt::PlainText);
    }
    void SetCaption(const std::string &text) override { Widget()->setText(QtText::FromUtf8(text)); }
    void SetBuddy(NativeControl &control) override { Widget()->setBuddy(QtForms::Widget(control)); }
    // Measures with the label's current font, so caption and font must be set first; the height is
    // kept.
    void FitWidthToCaption() override
    {
        QLabel *label = Widget();
        label->resize(label->fontMetrics().horizontalAdvance(label->text()), label->height());
    }
};

class QtList final : public QtControl<NativeList, ListView>
{
public:
    QtList(TListBox &owner, QWidget *parent)
        : QtControl(owner, std::make_unique<ListView>(owner, parent))
    {
    }
    void SetItemHeight(int height) override { Widget()->ApplyItemHeight(height); }
    int ItemIndex() const override { return Widget()->ItemIndex(); }
};

QWidget *parentOf(NativeWindow *window)
{
    // A null window gives a null parent, which leaves the control standing alone.
    return window ? static_cast<QtWindow *>(window)->Widget() : nullptr;
}

} // namespace

std::unique_ptr<NativeControl> NativeWindow::CreateButton(TButton &button, NativeWindow *window)
{
    return std::make_unique<QtButton>(button, parentOf(window));
}

std::unique_ptr<NativeEdit> NativeWindow::CreateEdit(TEdit &edit, NativeWindow *window)
{
    return std::make_unique<QtEdit>(edit, parentOf(window));
}

std::unique_ptr<NativeLabel> NativeWindow::CreateLabel(TLabel &label, NativeWindow *window)
{
    return std::make_unique<QtLabel>(label, parentOf(window));
}

std::unique_ptr<NativeList> NativeWindow::CreateList(TListBox &list, NativeWindow *window)
{
    return std::make_unique<QtList>(list, parentOf(window));
}

// The list's view follows its items directly, without a virtual call per item.
void NativeList::ItemsAdded(TListBox &list)
{
    QtForms::Widget(&list)->ItemsAdded();
}

void NativeList::ItemsCleared(TListBox &list)
{
    QtForms::Widget(&list)->ItemsCleared();
}

namespace QtForms {

QWidget *Widget(const TForm *form)
{
    return static_cast<QtWindow &>(form->Native()).Widget();
}

QWidget *Widget(const NativeControl &control)
{
    // NativeControl and QtControlBase are unrelated bases that meet in QtControl, so only a
    // dynamic_cast can cross between them; a control without QtControlBase throws std::bad_cast.
    return dynamic_cast<const QtControlBase &>(control).Widget();
}

QWidget *Widget(const TControl *control)
{
    return Widget(control->Native());
}

QPushButton *Widget(const TButton *button)
{
    // Unchecked: it holds because CreateButton's adapter wraps a QtButtonWidget, which is a
    // QPushButton.
    return static_cast<QPushButton *>(Widget(button->Native()));
}

InputLine *Widget(const TEdit *edit)
{
    return static_cast<InputLine *>(Widget(edit->Native()));
}

QLabel *Widget(const TLabel *label)
{
    return static_cast<QLabel *>(Widget(label->Native()));
}

ListView *Widget(const TListBox *list)
{
    return static_cast<ListView *>(Widget(list->Native()));
}

} // namespace QtForms

int TabOrderOf(const QWidget *control)
{
    if (!(control->focusPolicy() & Qt::TabFocus))
        return -1;
    const QWidget *window = control->window();
    int order = 0;
    // The focus chain is a ring, so coming back to the window ends the walk. With label, edit,
    // button in the chain, the label takes no Tab focus and is not counted: edit gives 0, button
    // 1.
    for (const QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (w == control)
            return order;
        if (w->focusPolicy() & Qt::TabFocus)
            ++order;
    }
    return -1;
}

QtButtonWidget::QtButtonWidget(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false); // no button of a definition is a default button
}

void QtButtonWidget::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button, as Space does; Qt keeps Enter for default buttons,
    // and no button of a definition is one.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Ctrl+Enter and the
    // like go to the base class.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
