#pragma once

// The program's start-up and end, written once: main.cpp, the test fixture and the benchmarks
// all start the client this way.
namespace Startup {

// Creates the windows as start-up does: the client window first, so that it is the main
// window, then the settings window. Needs the application object.
void CreateForms();

// The program entry: the Qt application and the application object, the windows, the message
// loop until the main window closes. The windows then go at once; the program stays only while
// closed connections still deliver their queued text (SocketDrain.h), and ends with 0.
// `beforeRun`, when given, runs once the windows exist, just before the message loop.
int Main(int argc, char **argv, void (*beforeRun)() = nullptr);

} // namespace Startup
