#pragma once

#include "Controls.h"
#include "ListBox.h"

// A push button (BUTTON). No button of a definition is a default button.
class TButton : public TWinControl
{
public:
    using TWinControl::TWinControl;
    void BindEvent(const std::string &event, const std::string &handler,
                   const THandlerTable &handlers) override;

protected:
    void Create(const Definitions::Widget &widget, int id) override;
    void Command(WORD notification) override;

private:
    TNotifyEvent onClick_;
};

// A one-line edit (EDIT) with no length limit.
class TEdit : public TWinControl
{
public:
    using TWinControl::TWinControl;
    // The typed characters as Windows-1251 bytes; a character the code page lacks becomes "?".
    AnsiString Text() const;
    void SetText(const AnsiString &text);

protected:
    void Create(const Definitions::Widget &widget, int id) override;
};

// A label (STATIC), its caption shown as it stands (no "&" mnemonics).
class TLabel : public TWinControl
{
public:
    using TWinControl::TWinControl;
    // Like the classic list of controls, a label sizes itself to its caption unless told not to,
    // so the caption is whole in whatever font the system substitutes.
    void DefineProperty(const std::string &name, const TValue &value) override;
    void Loaded() override;

protected:
    void Create(const Definitions::Widget &widget, int id) override;

private:
    bool autoSize_ = true;
};
