#include "Application.h"

#include "Dialogs.h"
#include "Forms.h"
#include "seams/NativeApplication.h"

#include <cstdio>
#include <new>

TApplication *Application = nullptr;

namespace {

// The event guard's handler while an application object exists: the default error display.
void showEventException(std::exception_ptr error)
{
    if (!Application)
        return;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        Application->HandleException();
    }
}

// The lower case of a capital of the scripts a program's name is written in here (Latin,
// Latin-1, Cyrillic); every other character stays as it is.
char32_t lower(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

// One UTF-8 character from `at`, moving past it; a malformed byte stands for itself.
char32_t decode(std::string_view text, size_t &at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return lead;
    }
    char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
    for (size_t i = 1; i < length; ++i)
        c = c << 6 | (byte(at + i) & 0x3F);
    at += length;
    return c;
}

void encode(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

TApplication::TApplication()
    : title_(TitleFromPath(NativeApplication::ProgramPath())),
      native_(NativeApplication::Create(title_))
{
    Application = this;
    Classes::SetExceptionHandler(showEventException);
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this) {
        Application = nullptr;
        Classes::SetExceptionHandler(nullptr);
    }
}

void TApplication::Adopt(TForm *form)
{
    // A window created after the main window belongs to it, as a program's secondary windows
    // do: it stays above it, goes with it when it is minimised and has no taskbar entry.
    if (!forms_.empty())
        form->OwnBy(forms_.front());
    forms_.push_back(form);
    if (form->DefinedVisible())
        form->Show();
}

void TApplication::DestroyForms()
{
    while (!forms_.empty()) {
        delete forms_.back();
        forms_.pop_back();
    }
    terminated_ = false;
}

void TApplication::Run()
{
    if (!MainForm() || terminated_)
        return;
    running_ = true;
    native_->Run(terminated_);
    running_ = false;
}

void TApplication::RunUntil(const bool &done)
{
    native_->RunUntil(done);
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (running_)
        native_->Quit();
}

std::string TApplication::TitleFromPath(std::string_view programPath)
{
    const size_t slash = programPath.find_last_of("\\/");
    std::string_view name =
        slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title;
    for (size_t at = 0; at < name.size();) {
        const char32_t c = decode(name, at);
        encode(title.empty() ? c : lower(c), title);
    }
    return title;
}

void TApplication::ShowException(const Exception &e)
{
    std::string text = e.Message();
    // The last character's code decides; every byte of a UTF-8 character above ASCII is above ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    Dialogs::ShowErrorBox(title_, text);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const Exception &e) {
        ShowException(e);
    } catch (const std::bad_alloc &) {
        ShowException(Exception("Out of memory"));
    } catch (const std::exception &e) {
        ShowException(Exception(NativeApplication::SystemText(e.what())));
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

std::string TApplication::LastResortText(const Exception &e)
{
    auto offset = reinterpret_cast<std::uintptr_t>(e.Address());
    const std::string module = NativeApplication::ModuleOf(e.Address(), offset);
    char address[32];
    std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(offset));
    return std::string("Exception ") + e.ClassName() + " in module " + module + " at " + address +
           ".\n" + e.Message() + ".";
}

namespace {
void (*startUp)() = nullptr;
} // namespace

int TApplication::Main(int argc, char **argv, void (*program)())
{
    startUp = program;
    return NativeApplication::WithToolkit(argc, argv, [] {
        TApplication application;
        try {
            startUp();
            return 0;
        } catch (const Exception &e) {
            Dialogs::ShowErrorBox("Application Error", LastResortText(e));
        } catch (const std::exception &e) {
            Dialogs::ShowErrorBox(
                "Application Error",
                LastResortText(Exception(NativeApplication::SystemText(e.what()))));
        }
        return 1;
    });
}
