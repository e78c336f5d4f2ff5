#pragma once

#include "Controls.h"
#include "Strings.h"

// A push button. No button of a definition is a default button: Enter presses the focused
// button, as Space does.
class TButton : public TControl
{
public:
    explicit TButton(TForm *form = nullptr, std::string name = std::string());
    ~TButton() override;

    void BindEvent(const std::string &event, const std::string &handler,
                   const THandlerTable &handlers) override;
    // Told by the native button that the user pressed it: runs OnClick inside the event guard.
    void Click();

private:
    TNotifyEvent onClick_;
};

// A one-line input without a length limit.
class TEdit : public TControl
{
public:
    explicit TEdit(TForm *form = nullptr, std::string name = std::string());
    ~TEdit() override;

    // The typed characters as Windows-1251 bytes; a character the code page lacks becomes "?".
    AnsiString Text() const;
    void SetText(const AnsiString &text);

private:
    NativeEdit &edit() const { return static_cast<NativeEdit &>(Native()); }
};

// A label, its caption shown as plain text (no "&" mnemonics).
class TLabel : public TControl
{
public:
    explicit TLabel(TForm *form = nullptr, std::string name = std::string());
    ~TLabel() override;

    bool TabStop() const override { return false; }
    // A label is as wide as its caption unless its definition says AutoSize false, so the
    // caption is whole in whatever font the desktop substitutes.
    void DefineProperty(const std::string &name, const TValue &value) override;
    void Loaded() override;

private:
    bool autoSize_ = true;
};

// A single-selection list of text items with a fixed item height; its view draws only the rows
// and the part of each item in view, so its cost does not grow with the number or the length of
// the items.
class TListBox : public TControl
{
public:
    explicit TListBox(TForm *form = nullptr, std::string name = std::string());
    ~TListBox() override;

    TStrings *Items() { return &items_; }
    const TStrings *Items() const { return &items_; }

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);
    // The selected item, or -1.
    int ItemIndex() const;
    // The most items the list takes (by default as many as an int can count).
    void SetItemLimit(int limit) { items_.SetLimit(limit); }

    void DefineProperty(const std::string &name, const TValue &value) override;

private:
    TStrings items_;
    int itemHeight_ = 13;
};
