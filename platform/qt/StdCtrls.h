#pragma once

#include "Controls.h"
#include "InputLine.h"
#include "ListBox.h"

#include <QLabel>
#include <QPushButton>

class TButton : public TControl<QPushButton>
{
    Q_OBJECT

public:
    explicit TButton(QWidget *parent = nullptr);
    void BindEvent(const std::string &event, const std::string &handler,
                   const THandlerTable &handlers) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TNotifyEvent onClick_;
};

// An input line without a length limit: it lays out only what is in view (see InputLine).
class TEdit : public TControl<InputLine>
{
    Q_OBJECT

public:
    explicit TEdit(QWidget *parent = nullptr);
    // The typed characters as Windows-1251 bytes; a character the code page lacks becomes "?".
    AnsiString Text() const;
    void SetText(const AnsiString &text);
};

class TLabel : public TControl<QLabel>
{
    Q_OBJECT

public:
    explicit TLabel(QWidget *parent = nullptr);
    // Like the classic list of controls, a label sizes itself to its caption unless its
    // definition says AutoSize false, so the caption is whole in whatever font the desktop
    // substitutes.
    void DefineProperty(const std::string &name, const TValue &value) override;
    void Loaded() override;

private:
    bool autoSize_ = true;
};
