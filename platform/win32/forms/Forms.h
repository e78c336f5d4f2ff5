#pragma once

#include "Classes.h"
#include "SysUtils.h"
#include "WindowDefinition.h"

#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

class TForm;

// The application object: creates the windows in order (the first is the main window), runs the
// message loop until the main window closes, shows what a handler failed with, and destroys the
// windows at the end of the run.
class TApplication
{
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    void Initialize() {}

    template <class Form> void CreateForm(Form *&reference)
    {
        reference = new Form();
        Adopt(reference);
    }

    void Run();
    // Dispatches messages until `done` is true; for the end of the run, once the windows are gone.
    void RunUntil(const bool &done);
    void Terminate();
    bool Terminated() const { return terminated_; }
    TForm *MainForm() const { return forms_.empty() ? nullptr : forms_.front(); }
    const std::vector<TForm *> &Forms() const { return forms_; }

    // Destroys every window, newest first, as the end of the run does.
    void DestroyForms();

    // The program file's name without its folder, cut before its first ".", every character
    // after the first in lower case.
    const std::string &Title() const { return title_; }
    static std::string TitleFromPath(const std::wstring &programPath);

    // The default error display: a modal box with the error icon and the exception's message,
    // a full stop added when the message ends in a character above ".".
    void ShowException(const Exception &e);
    // Shows the exception being handled; call from a catch block.
    void HandleException();

    // The program entry: makes this object, runs the program's start-up and turns an exception
    // that escapes it into the last-resort report and exit code 1.
    static int Main(int argc, char **argv, void (*program)());

    // The text of the last-resort report for an exception that escaped start-up.
    static std::string LastResortText(const Exception &e);

private:
    void Adopt(TForm *form);
    void applyStartupShowState();

    std::vector<TForm *> forms_;
    std::string title_;
    bool running_ = false;
    bool terminated_ = false;
};

extern TApplication *Application;

// A window whose layout and settings come from its window definition (the Designer .ui file
// beside its unit, compiled in): a top-level window of class "TForm" over USER32, its client
// area as defined at 96 pixels per inch, its controls standard system controls. The controls
// are made by the constructor; Loaded() applies the definition's settings and binds its handlers
// at the end of the derived constructor.
class TForm : public TComponent
{
public:
    TForm(TComponent *owner, std::string_view definition);
    ~TForm() override;

    HWND Handle() const { return handle_; }
    HFONT Font() const { return font_; }

    bool Visible() const { return IsWindowVisible(handle_); }
    // Showing a hidden window brings it to the front and activates it; the first time it is
    // placed as its Position asks, later it stays where it was left.
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    // As the close box: the main window ends the run, any other window hides.
    void Close();

    // The control or component of that name, of that class; EComponentError when there is none.
    template <class Component> Component *Find(std::string_view name) const
    {
        auto *found = dynamic_cast<Component *>(FindComponent(name));
        if (!found)
            throw EComponentError("The form has no " + std::string(name) + " of that kind");
        return found;
    }

    void DefineProperty(const std::string &name, const TValue &value) override;

protected:
    void Loaded(const THandlerTable &handlers);

private:
    friend class TApplication;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void applyFrame();
    void placeForShow();
    HWND firstTabStop() const;

    Definitions::WindowDefinition definition_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    DWORD style_ = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                   WS_THICKFRAME | WS_CLIPCHILDREN;
    bool centreOnFirstShow_ = false;
    bool shownBefore_ = false;
    bool definedVisible_ = false;
};
