/*
 * Wraps the system's button, edit and static controls. Create makes the window; the form then
 * passes in settings and events, and Loaded finishes a label once these are known. A button's
 * click comes back from the form through Command, which calls the bound handler.
 */
#include "StdCtrls.h"

#include "Forms.h"
#include "WinText.h"

void TButton::Create(const Definitions::Widget &widget, int id)
{
    CreateHandle(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, widget, id);
}

void TButton::BindEvent(const std::string &event, const std::string &handler,
                        const THandlerTable &handlers)
{
    if (event != "OnClick")
        return TComponent::BindEvent(event, handler, handlers);
    onClick_ = handlers.Find<TObject *>(handler, event);
}

void TButton::Command(WORD notification)
{
    if (notification == BN_CLICKED && onClick_)
        Classes::GuardEvent([this] { onClick_(this); });
}

void TEdit::Create(const Definitions::Widget &widget, int id)
{
    CreateHandle(L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, widget, id);
    SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0); // 0: as long as the system allows
}

AnsiString TEdit::Text() const
{
    // One extra for the terminating null: for abc the buffer holds 4, GetWindowTextW returns 3 and
    // the text is cut to that. An empty edit gives an empty string.
    std::wstring text(size_t(GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(handle_, text.data(), int(text.size()))));
    return WinText::ToAnsi(text);
}

void TEdit::SetText(const AnsiString &text)
{
    SetWindowTextW(handle_, WinText::FromAnsi(text).c_str());
}

void TLabel::Create(const Definitions::Widget &widget, int id)
{
    CreateHandle(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, widget, id);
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
    if (!autoSize_)
        return;
    const int length = GetWindowTextLengthW(handle_);
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(handle_, text.data(), int(text.size()))));
    HDC dc = GetDC(handle_);
    // A fresh DC holds the system font, so the form's font must be selected or the width would be
    // measured in the wrong one; the old font goes back before the release. Only the width follows
    // the caption.
    HGDIOBJ old = SelectObject(dc, form_->Font());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(handle_, dc);
    SetWindowPos(handle_, nullptr, 0, 0, size.cx, Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
