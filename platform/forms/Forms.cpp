#include "Forms.h"

#include "CodePage.h"
#include "StdCtrls.h"
#include "WindowDefinition.h"

#include <algorithm>
#include <vector>

namespace {

TValue componentValue(const Definitions::Property &p)
{
    using Kind = Definitions::Value::Kind;
    switch (p.value.kind) {
    case Kind::String:
    case Kind::CString:
        return TValue(p.value.text);
    case Kind::Number:
        return TValue(int(p.value.number));
    case Kind::Bool:
        return TValue(p.value.flag);
    default:
        throw EComponentError("The setting " + p.name + " is neither text, number nor truth value");
    }
}

// A setting of a component, or the name of the handler of one of its events.
void define(TComponent &target, const std::string &name, const Definitions::Property &p,
            const THandlerTable &handlers)
{
    if (name.starts_with("On"))
        target.BindEvent(name, componentValue(p).AsText(), handlers);
    else
        target.DefineProperty(name, componentValue(p));
}

TControl *createControl(TForm *form, const Definitions::Widget &w)
{
    if (w.className == "TButton")
        return new TButton(form, w.name);
    if (w.className == "TEdit")
        return new TEdit(form, w.name);
    if (w.className == "TLabel")
        return new TLabel(form, w.name);
    if (w.className == "TListBox")
        return new TListBox(form, w.name);
    throw EComponentError("The definition holds a " + w.className + ", which is unknown");
}

Placement::Rect rectOf(const Definitions::Rect &r)
{
    return {r.x, r.y, r.width, r.height};
}

} // namespace

TForm::TForm(TComponent *owner, std::string_view definition)
    : TComponent(owner),
      definition_(std::make_unique<Definitions::WindowDefinition>(Definitions::Read(definition)))
{
    SetName(definition_->form.name);
    build();
}

TForm::~TForm()
{
    // The controls go before the window that holds them.
    DestroyComponents();
    native_.reset();
}

// Makes the window with its size, caption and font, then each control with its place and text,
// the labels' buddies and the tab order. The settings of the components (stdset="0") wait for
// Loaded().
void TForm::build()
{
    const Definitions::Widget &form = definition_->form;
    const Definitions::Property *geometry = form.Find("geometry");
    native_ = NativeWindow::Create(*this, geometry ? geometry->value.rect.width : 0,
                                   geometry ? geometry->value.rect.height : 0);
    native_->SetName(Name());
    for (const Definitions::Property &p : form.properties) {
        if (!p.standard || p.name == "geometry")
            continue;
        if (p.name == "windowTitle")
            native_->SetCaption(p.value.text);
        else if (p.name == "font")
            native_->SetFont(p.value.font.family, p.value.font.pointSize, p.value.font.bold,
                             p.value.font.italic);
        else
            throw EComponentError("The definition sets " + p.name + " of " + Name() +
                                  ", which a form does not have");
    }
    std::vector<std::pair<TLabel *, std::string>> buddies;
    for (const Definitions::Widget &w : form.children) {
        TControl *control = createControl(this, w);
        NativeControl &native = control->Native();
        native.SetName(w.name);
        for (const Definitions::Property &p : w.properties) {
            if (!p.standard)
                continue;
            if (p.name == "geometry")
                native.Place(rectOf(p.value.rect));
            else if (p.name == "text" && dynamic_cast<TEdit *>(control))
                static_cast<TEdit *>(control)->SetText(CodePage::FromUtf8(p.value.text));
            else if (p.name == "text" && !dynamic_cast<TListBox *>(control))
                native.SetCaption(p.value.text);
            else if (p.name == "accessibleName")
                native.SetAccessibleName(p.value.text);
            else if (p.name == "buddy" && dynamic_cast<TLabel *>(control))
                buddies.emplace_back(static_cast<TLabel *>(control), p.value.text);
            else
                throw EComponentError("The definition sets " + p.name + " of " + w.name +
                                      ", which this control does not have");
        }
    }
    for (const auto &[label, buddy] : buddies)
        static_cast<NativeLabel &>(label->Native()).SetBuddy(Find<TControl>(buddy)->Native());
    // Tab visits the definition's tab stops in order, then the controls it does not name.
    std::vector<NativeControl *> order;
    for (const std::string &stop : definition_->tabStops)
        order.push_back(&Find<TControl>(stop)->Native());
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TControl *>(component);
            control && std::find(order.begin(), order.end(), &control->Native()) == order.end())
            order.push_back(&control->Native());
    native_->SetTabOrder(order);
}

void TForm::Loaded(const THandlerTable &handlers)
{
    const Definitions::Widget &form = definition_->form;
    for (const Definitions::Property &p : form.properties) {
        if (p.standard)
            continue;
        const size_t dot = p.name.find('.');
        if (dot == std::string::npos) {
            define(*this, p.name, p, handlers);
            continue;
        }
        // A setting of one of the form's components.
        TComponent *component = FindComponent(std::string_view(p.name).substr(0, dot));
        if (!component)
            throw EComponentError("The definition sets " + p.name + ", but the form has no " +
                                  p.name.substr(0, dot));
        define(*component, p.name.substr(dot + 1), p, handlers);
    }
    for (const Definitions::Widget &w : form.children) {
        TComponent *control = FindComponent(w.name);
        for (const Definitions::Property &p : w.properties)
            if (!p.standard)
                define(*control, p.name, p, handlers);
    }
    for (TComponent *component : Components())
        component->Loaded();
    native_->SetFrame(settings_);
}

void TForm::DefineProperty(const std::string &name, const TValue &value)
{
    if (!settings_.Define(name, value))
        TComponent::DefineProperty(name, value);
}

void TForm::OwnBy(TForm *owner)
{
    native_->SetOwner(owner->Native());
}

void TForm::place()
{
    if (shownBefore_) {
        // Later it stays where it was left, unless it lies on another monitor than the main
        // window: then it joins the main window there.
        TForm *main = Application ? Application->MainForm() : nullptr;
        Placement::Point to;
        if (main && main != this && main->Visible() &&
            Placement::JoinMainMonitor(native_->Frame(), native_->Monitor(),
                                       main->Native().Monitor(), to))
            native_->MoveFrameTo(to);
        return;
    }
    if (settings_.centred) {
        centre();
    } else if (const Definitions::Property *g = definition_->form.Find("geometry")) {
        native_->MoveFrameTo({g->value.rect.x, g->value.rect.y});
    }
}

void TForm::centre()
{
    // Centred on the whole desktop, all monitors together, by the outer frame, as the desktop
    // will frame it.
    const Placement::Rect desktop = native_->Desktop();
    const Placement::Rect frame = native_->Frame();
    const Placement::Point centre =
        Placement::DesktopCenter({desktop.width, desktop.height}, {frame.width, frame.height});
    native_->MoveFrameTo({desktop.x + centre.x, desktop.y + centre.y});
}

void TForm::FrameSettled()
{
    if (settings_.centred)
        centre();
}

void TForm::SetVisible(bool visible)
{
    if (visible) {
        if (!native_->Visible())
            place();
        native_->Show();
        shownBefore_ = true;
        return;
    }
    const bool wasActive = native_->Active();
    native_->Hide();
    // Hiding the active window hands activation back to the main window, as desktops do for a
    // program's own windows; a bare X server would otherwise leave no window active.
    TForm *main = Application ? Application->MainForm() : nullptr;
    if (wasActive && main && main != this && main->Visible())
        main->Native().Activate();
}

void TForm::Close()
{
    if (Application && Application->MainForm() == this) {
        native_->Hide();
        Application->Terminate();
    } else {
        SetVisible(false);
    }
}

TControl *TForm::firstTabStop() const
{
    // The first of the definition's tab stops that takes the focus, else the first such control.
    for (const std::string &stop : definition_->tabStops)
        if (auto *control = dynamic_cast<TControl *>(FindComponent(stop));
            control && control->TabStop())
            return control;
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TControl *>(component); control && control->TabStop())
            return control;
    return nullptr;
}

void TForm::Activated(bool active)
{
    if (!active) {
        if (NativeControl *focused = native_->Focused())
            lastFocus_ = &focused->Owner();
        return;
    }
    if (TControl *target = lastFocus_ ? lastFocus_ : firstTabStop())
        native_->Focus(target->Native());
}
