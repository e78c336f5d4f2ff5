#include "Application.h"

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

// The box of the default error display and of the last-resort report: the error icon and "OK".
void showErrorBox(const std::string &caption, const std::string &text)
{
    NativeApplication::ShowBox(NativeApplication::BoxIcon::Error, caption, text,
                               TApplication::BoxOwner());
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

TForm *TApplication::BoxOwner()
{
    TForm *active = NativeApplication::ActiveForm();
    if (active && active->Visible())
        return active;
    TForm *main = Application ? Application->MainForm() : nullptr;
    return main && main->Visible() ? main : nullptr;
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
    // The first character keeps its case: its lead byte and the continuation bytes after it.
    size_t first = name.empty() ? 0 : 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return std::string(name.substr(0, first)) + NativeApplication::LowerCase(name.substr(first));
}

void TApplication::ShowException(const Exception &e)
{
    std::string text = e.Message();
    // The last character's code decides; every byte of a UTF-8 character above ASCII is above ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    showErrorBox(title_, text);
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
            showErrorBox("Application Error", LastResortText(e));
        } catch (const std::exception &e) {
            showErrorBox("Application Error",
                         LastResortText(Exception(NativeApplication::SystemText(e.what()))));
        }
        return 1;
    });
}
