/*
 * Takes the client from window creation to exit. The lambda given to TApplication::Main creates
 * the windows, runs the hook and the message loop, destroys the windows, then waits for the
 * drains.
 */
#include "Startup.h"

#include "Forms.h"
#include "SocketDrain.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QEventLoop>

namespace Startup {

namespace {

void (*beforeRunHook)() = nullptr;

// The windows are gone; the event loop keeps turning only for the drains.
void waitForDrains()
{
    if (SocketDrains::Count() == 0)
        return;
    QEventLoop loop;
    SocketDrains::WhenAllDone([&loop] { loop.quit(); });
    loop.exec();
}

} // namespace

void CreateForms()
{
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
}

int Main(int argc, char **argv, void (*beforeRun)())
{
    // Stored outside the function because the lambda captures nothing and cannot see the
    // parameter.
    beforeRunHook = beforeRun;
    return TApplication::Main(argc, argv, [] {
        CreateForms();
        if (beforeRunHook)
            beforeRunHook();
        Application->Run();
        Application->DestroyForms();
        Form1 = nullptr;
        Form2 = nullptr;
        waitForDrains();
    });
}

} // namespace Startup
