#pragma once

#include <map>
#include <memory>
#include <string>

// Between the portable part of TestLoop (TestMain.cpp) and its two implementations.
namespace TestLoop {

// The bodies registered with KLIENT_CHILD, by name.
inline std::map<std::string, void (*)()> &ChildBodies()
{
    static std::map<std::string, void (*)()> bodies;
    return bodies;
}

// The argument that starts the program as a child running the body named after it.
constexpr const char *ChildArgument = "--child";

// Makes the event loop ready before the first case or child body runs; it stays so while the
// returned object lives.
std::shared_ptr<void> Prepare(int &argc, char **argv);

} // namespace TestLoop
