// The client's start-up exactly as app/main.cpp does it, plus a probe that reports when the
// client window first painted and what the idle program holds resident, and then ends the run.

#include "Forms.h"
#include "NativeControls.h"
#include "Startup.h"
#include "StartupProbe.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>

namespace {

int64_t spawned = 0;

} // namespace

int main(int argc, char *argv[])
{
    spawned = spawnedNs(argc, argv);
    // The probe is installed once the windows exist, before the message loop paints them.
    return Startup::Main(argc, argv, [] {
        static StartupProbe probe(
            spawned, [](QObject *watched) { return Form1 && watched == QtForms::Widget(Form1); },
            [] { Application->Terminate(); });
        qApp->installEventFilter(&probe);
    });
}
