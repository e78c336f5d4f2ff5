#pragma once

#include "AnsiString.h"
#include "Placement.h"

#include <memory>
#include <string>
#include <vector>

class TButton;
class TControl;
class TEdit;
class TForm;
class TLabel;
class TListBox;
struct FormSettings;

// The window seam: what the portable forms ask of a window and its controls. A backend makes
// them (forms/qt as widgets, forms/win32 as USER32 windows of the standard classes)
// and tells the portable side of what the user does: a click, the close box, activation. Places
// are in pixels of the window's client area, as the definition gives them; texts are UTF-8,
// an edit's text Windows-1251 bytes.

// A control's part that the toolkit draws.
class NativeControl
{
public:
    explicit NativeControl(TControl &owner) : owner_(owner) {}
    virtual ~NativeControl() = default;
    NativeControl(const NativeControl &) = delete;
    NativeControl &operator=(const NativeControl &) = delete;

    TControl &Owner() const { return owner_; }

    virtual void SetName(const std::string &name) = 0;
    virtual void Place(const Placement::Rect &place) = 0;
    virtual Placement::Rect Place() const = 0;
    virtual void SetCaption(const std::string &text) = 0;
    virtual void SetAccessibleName(const std::string &name) = 0;

private:
    TControl &owner_;
};

class NativeEdit : public NativeControl
{
public:
    using NativeControl::NativeControl;
    virtual AnsiString Text() const = 0;
    virtual void SetText(const AnsiString &text) = 0;
};

class NativeLabel : public NativeControl
{
public:
    using NativeControl::NativeControl;
    // The control whose name the label gives to screen readers.
    virtual void SetBuddy(NativeControl &control) = 0;
    // Only as wide as its caption in the window's font.
    virtual void FitWidthToCaption() = 0;
};

class NativeList : public NativeControl
{
public:
    using NativeControl::NativeControl;
    virtual void SetItemHeight(int height) = 0;
    virtual int ItemIndex() const = 0;

    // Told by the items of `list` of each change. Defined by the backend, which hands them
    // straight to the list's view: a call per item, no virtual one.
    static void ItemsAdded(TListBox &list);
    static void ItemsCleared(TListBox &list);
};

// A form's top-level window.
class NativeWindow
{
public:
    // A window for `form`, hidden, its client area `width` x `height`.
    static std::unique_ptr<NativeWindow> Create(TForm &form, int width, int height);

    virtual ~NativeWindow() = default;

    virtual void SetName(const std::string &name) = 0;
    virtual void SetCaption(const std::string &caption) = 0;
    virtual std::string Caption() const = 0;
    // The font of the window and its controls, in points at 96 pixels per inch.
    virtual void SetFont(const std::string &family, int points, bool bold, bool italic) = 0;
    // The frame and caption boxes the form's settings ask for.
    virtual void SetFrame(const FormSettings &settings) = 0;
    // Makes the window belong to `owner`: no taskbar entry of its own, minimised with it. (A
    // backend whose application has a window of its own, the taskbar entry, keeps that one as
    // the owner of every form.)
    virtual void SetOwner(NativeWindow &owner) = 0;

    // The native part of a control in `window`; with none, one standing alone (a test's).
    static std::unique_ptr<NativeControl> CreateButton(TButton &button, NativeWindow *window);
    static std::unique_ptr<NativeEdit> CreateEdit(TEdit &edit, NativeWindow *window);
    static std::unique_ptr<NativeLabel> CreateLabel(TLabel &label, NativeWindow *window);
    static std::unique_ptr<NativeList> CreateList(TListBox &list, NativeWindow *window);
    // Tab visits the controls in this order; those that take no focus are passed over.
    virtual void SetTabOrder(const std::vector<NativeControl *> &order) = 0;

    // Frames, places, the desktop and its monitors are in desktop pixels: those the desktop and
    // its window manager count in, whatever scale the toolkit draws at (an X11 frame of odd
    // device pixels has no whole number of Qt's pixels at 200 %).

    // The outer frame, as the desktop or its window manager frames the window; asked before the
    // window is first shown too. Where the frame is known only once the window is shown, the
    // window tells its form when it comes (TForm::FrameSettled).
    virtual Placement::Rect Frame() = 0;
    // Moves the window so that its outer frame's top-left corner is at `place`.
    virtual void MoveFrameTo(Placement::Point place) = 0;
    // The whole desktop, all monitors together; and the monitor the window lies on.
    virtual Placement::Rect Desktop() const = 0;
    virtual Placement::Rect Monitor() const = 0;

    virtual bool Visible() const = 0;
    virtual bool Active() const = 0;
    // Maps the window on top, restored if it was minimised, and activates it.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Activate() = 0;

    // The control that has, or last had, the keyboard focus in this window, or null.
    virtual NativeControl *Focused() const = 0;
    virtual void Focus(NativeControl &control) = 0;
};
