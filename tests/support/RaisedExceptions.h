#pragma once

#include "EventGuard.h"
#include "SysUtils.h"

#include <exception>
#include <string>
#include <vector>

// What escaped the component's events, as the application's error display would have shown it.
// Including this header installs the recorder for the whole program, as the application installs
// its error display.
namespace RaisedExceptions {

inline std::vector<std::string> raised;

inline void record(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        raised.push_back(e.Message());
    } catch (...) {
        raised.push_back("(not an Exception)");
    }
}

inline const struct Installer
{
    Installer() { Classes::SetExceptionHandler(record); }
} installer;

} // namespace RaisedExceptions
