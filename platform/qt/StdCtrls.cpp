/*
 * Adapts Qt's button, line edit and label to the component interface, and finds a control's tab
 * position. Events and properties arrive by name; button and label take the one they know and pass
 * the rest to TComponent. AutoSize is only stored at first, and Loaded applies it.
 */
#include "StdCtrls.h"

#include "QtText.h"

#include <QKeyEvent>

int TabOrderOf(const QWidget *control)
{
    if (!(control->focusPolicy() & Qt::TabFocus))
        return -1;
    const QWidget *window = control->window();
    int order = 0;
    // The chain is circular, so returning to the window ends the walk. With A (tab), a label
    // without tab focus, then B (tab), B gets 1.
    for (const QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (w == control)
            return order;
        if (w->focusPolicy() & Qt::TabFocus)
            ++order;
    }
    return -1;
}

TButton::TButton(QWidget *parent) : TControl<QPushButton>(parent)
{
    setAutoDefault(false); // no button of a definition is a default button
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button, as Space does; Qt keeps Enter for default buttons,
    // and no button of a definition is one.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that one is ignored; Ctrl+Enter and the like go to
    // Qt.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::BindEvent(const std::string &event, const std::string &handler,
                        const THandlerTable &handlers)
{
    if (event != "OnClick")
        return TComponent::BindEvent(event, handler, handlers);
    onClick_ = handlers.Find<TObject *>(handler, event);
    connect(this, &QPushButton::clicked, this,
            [this] { Classes::GuardEvent([this] { onClick_(this); }); });
}

TEdit::TEdit(QWidget *parent) : TControl<InputLine>(parent) {}

AnsiString TEdit::Text() const
{
    return QtText::ToAnsi(text());
}

void TEdit::SetText(const AnsiString &text)
{
    setText(QtText::FromAnsi(text));
}

TLabel::TLabel(QWidget *parent) : TControl<QLabel>(parent)
{
    // Qt's default AutoText would render a caption that looks like HTML as markup.
    setTextFormat(Qt::PlainText);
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
    // Only the width follows the text, measured in the current font.
    if (autoSize_)
        resize(fontMetrics().horizontalAdvance(text()), height());
}
