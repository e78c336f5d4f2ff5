#pragma once

#include <exception>

// Every event the layer dispatches (a click, a socket notification, a lookup's answer) runs inside
// GuardEvent, so that no exception crosses a toolkit's or the system's callback. What escapes the
// event goes to the handler the application installed at start-up (its default error display).
// With none installed, an escaping exception ends the program loudly: its message goes to
// standard error and the program aborts. It is never swallowed.
namespace Classes {

using ExceptionHandler = void (*)(std::exception_ptr error);

// Installs the handler and returns the one it replaces (nullptr for none).
ExceptionHandler SetExceptionHandler(ExceptionHandler handler);

// Hands the exception being handled to the installed handler; call from a catch block.
void HandleEventException() noexcept;

template <class Action> void GuardEvent(Action &&action) noexcept
{
    try {
        action();
    } catch (...) {
        HandleEventException();
    }
}

} // namespace Classes
