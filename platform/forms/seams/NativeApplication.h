#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TForm;

// The application seam: what the portable application object and its boxes ask of the toolkit
// or system below them. A backend defines every static function and makes the object
// (forms/qt over Qt Widgets, forms/win32 over USER32).
class NativeApplication
{
public:
    virtual ~NativeApplication() = default;

    // Makes the toolkit's own application object for the run of `body` and returns its answer.
    static int WithToolkit(int argc, char **argv, const std::function<int()> &body);
    // What the toolkit needs once per application object: the program's name and icon, its own
    // texts in Russian.
    static std::unique_ptr<NativeApplication> Create(const std::string &title);

    // The program file's path, UTF-8.
    static std::string ProgramPath();
    // A text of the system's narrow encoding (what a std::exception says), as UTF-8.
    static std::string SystemText(const char *text);
    // `text` (UTF-8) in lower case, by the system's own case mapping, which knows every script.
    static std::string LowerCase(std::string_view text);
    // The file name of the module that holds `address`, and the address's offset into it; "?" and
    // the address itself when no module holds it.
    static std::string ModuleOf(const void *address, std::uintptr_t &offset);

    // The program's form that is the active window, or null.
    static TForm *ActiveForm();

    enum class BoxIcon { None, Error };
    // A modal box with one "OK" that Enter and Esc both press, its text shown as it stands,
    // centred on the screen by its outer frame; owned by `owner` (when not null), so that it
    // stands above it and has no taskbar entry of its own. Returns when the user closed it.
    static void ShowBox(BoxIcon icon, const std::string &caption, const std::string &text,
                        TForm *owner);

    // Dispatches events until Quit, or at once when `terminated` is set.
    virtual void Run(const bool &terminated) = 0;
    virtual void Quit() = 0;
    // Dispatches events until `done` is true.
    virtual void RunUntil(const bool &done) = 0;
};
