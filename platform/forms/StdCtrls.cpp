/*
 * The standard controls, each a thin owner of a native widget: the constructor creates it inside
 * the form's native window and attaches it, and the destructor detaches it. Text, item height and
 * selection go through that widget, while properties and events a class does not know go on to
 * TComponent.
 */
#include "StdCtrls.h"

#include "Forms.h"

#include <algorithm>

namespace {

// A control made without a form gets a null parent.
NativeWindow *windowOf(TForm *form)
{
    return form ? &form->Native() : nullptr;
}

} // namespace

TControl::TControl(TForm *form, std::string name) : TComponent(form, std::move(name)) {}

TButton::TButton(TForm *form, std::string name) : TControl(form, std::move(name))
{
    Attach(NativeWindow::CreateButton(*this, windowOf(form)));
}

TButton::~TButton()
{
    // A destructor's body runs before its members go, so onClick_ still exists while the native
    // button is detached.
    Detach();
}

void TButton::BindEvent(const std::string &event, const std::string &handler,
                        const THandlerTable &handlers)
{
    if (event != "OnClick")
        return TComponent::BindEvent(event, handler, handlers);
    onClick_ = handlers.Find<TObject *>(handler, event);
}

void TButton::Click()
{
    // Without a handler bound, a press does nothing.
    if (onClick_)
        Classes::GuardEvent([this] { onClick_(this); });
}

TEdit::TEdit(TForm *form, std::string name) : TControl(form, std::move(name))
{
    Attach(NativeWindow::CreateEdit(*this, windowOf(form)));
}

TEdit::~TEdit()
{
    Detach();
}

AnsiString TEdit::Text() const
{
    return edit().Text();
}

void TEdit::SetText(const AnsiString &text)
{
    edit().SetText(text);
}

TLabel::TLabel(TForm *form, std::string name) : TControl(form, std::move(name))
{
    Attach(NativeWindow::CreateLabel(*this, windowOf(form)));
}

TLabel::~TLabel()
{
    Detach();
}

void TLabel::DefineProperty(const std::string &name, const TValue &value)
{
    if (name == "AutoSize")
        autoSize_ = value.AsBool();
    else
        TComponent::DefineProperty(name, value);
}

void TLabel::Loaded()
{
    // DefineProperty() only records the flag; the width is fitted here, from the caption as it now
    // stands.
    if (autoSize_)
        static_cast<NativeLabel &>(Native()).FitWidthToCaption();
}

TListBox::TListBox(TForm *form, std::string name) : TControl(form, std::move(name)), items_(*this)
{
    Attach(NativeWindow::CreateList(*this, windowOf(form)));
}

TListBox::~TListBox()
{
    Detach();
}

void TListBox::SetItemHeight(int height)
{
    // A height of 0 or less becomes 1. An unchanged height returns early, so asking for the
    // initial 13 does not reach the native list.
    height = std::max(1, height);
    if (height == itemHeight_)
        return;
    itemHeight_ = height;
    static_cast<NativeList &>(Native()).SetItemHeight(height);
}

int TListBox::ItemIndex() const
{
    return static_cast<NativeList &>(Native()).ItemIndex();
}

void TListBox::DefineProperty(const std::string &name, const TValue &value)
{
    if (name == "ItemHeight")
        SetItemHeight(value.AsInt());
    else
        TComponent::DefineProperty(name, value);
}
