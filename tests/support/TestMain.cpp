/*
 * Collects child bodies by name before main starts, then either runs the one named on the command
 * line or hands over to the test cases.
 */
#include "TestLoop.h"
#include "TestLoopBackend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TestLoop {

ChildBody::ChildBody(const char *name, void (*body)())
{
    // A later body of the same name replaces the earlier one.
    ChildBodies()[name] = body;
}

int Main(int argc, char **argv)
{
    const std::shared_ptr<void> loop = Prepare(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], ChildArgument) == 0) {
        const auto it = ChildBodies().find(argv[2]);
        if (it == ChildBodies().end()) {
            std::fprintf(stderr, "no child body \"%s\"\n", argv[2]);
            return 2;
        }
        it->second();
        std::fflush(stderr);
        return 0;
    }
    return PortableCheck::RunAll(argc > 1 ? argv[1] : nullptr);
}

} // namespace TestLoop
