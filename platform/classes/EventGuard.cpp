/*
 * Routes whatever escapes an event to one process-wide handler. GuardEvent catches it,
 * HandleEventException passes it on as an exception_ptr, and endLoudly aborts the program when no
 * handler is installed or the handler itself throws.
 */
#include "EventGuard.h"

#include "SysUtils.h"

#include <cstdio>
#include <cstdlib>

namespace Classes {

namespace {

ExceptionHandler installed = nullptr;

[[noreturn]] void endLoudly(std::exception_ptr error)
{
    const char *what = "unknown exception";
    const char *kind = "";
    // Rethrowing is the way to reach the type behind an exception_ptr. An Exception also supplies
    // its class name as a prefix; others print the message alone.
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        what = e.what();
        kind = e.ClassName();
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "klient: an event raised %s%s%s with no handler installed\n", kind,
                 *kind ? ": " : "", what);
    std::abort();
}

} // namespace

ExceptionHandler SetExceptionHandler(ExceptionHandler handler)
{
    const ExceptionHandler previous = installed;
    installed = handler;
    return previous;
}

void HandleEventException() noexcept
{
    const std::exception_ptr error = std::current_exception();
    if (!installed)
        endLoudly(error);
    try {
        installed(error);
    } catch (...) {
        // The handler itself failed: nothing is left that could show it.
        endLoudly(std::current_exception());
    }
}

} // namespace Classes
