#pragma once

#include "Classes.h"
#include "SysUtils.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class NativeApplication;
class TForm;

// The application object: creates the windows in order (the first is the main window), runs the
// message loop until the main window closes, shows what a handler failed with, and destroys the
// windows at the end of the run. Written once over the application seam
// (seams/NativeApplication.h).
class TApplication
{
public:
    TApplication(); // needs the toolkit's application object (Main makes it)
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
    // Dispatches events until `done` is true; for the end of the run, once the windows are gone.
    void RunUntil(const bool &done);
    void Terminate();
    bool Terminated() const { return terminated_; }
    TForm *MainForm() const { return forms_.empty() ? nullptr : forms_.front(); }

    // Destroys every window, newest first, as the end of the run does.
    void DestroyForms();
    // The window a box belongs to: the program's active window (the settings window while the
    // user works in it), else the main window; the box stands above it and shares its one
    // taskbar entry. Null with neither shown (at start-up, or once the windows are gone): the
    // box stands alone.
    static TForm *BoxOwner();

    // The program file's name without its folder, cut before its first ".", every character
    // after the first in lower case (UTF-8).
    const std::string &Title() const { return title_; }
    static std::string TitleFromPath(std::string_view programPath);

    // The default error display: a modal box with the error icon and the exception's message,
    // a full stop added when the message ends in a character above ".".
    void ShowException(const Exception &e);
    // Shows the exception being handled; call from a catch block.
    void HandleException();

    // The program entry: makes the toolkit's application object and this one, runs the
    // program's start-up, and turns an exception that escapes it into the last-resort report and
    // exit code 1.
    static int Main(int argc, char **argv, void (*program)());

    // The text of the last-resort report for an exception that escaped start-up.
    static std::string LastResortText(const Exception &e);

private:
    void Adopt(TForm *form);

    std::string title_;
    std::unique_ptr<NativeApplication> native_;
    std::vector<TForm *> forms_;
    bool running_ = false;
    bool terminated_ = false;
};

extern TApplication *Application;
