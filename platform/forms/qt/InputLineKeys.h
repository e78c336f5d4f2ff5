#pragma once

#include "InputText.h"

#include <QKeySequence>
#include <QString>
#include <optional>

class QKeyEvent;

// The keys of an input line, from one table: the line runs the command of the key pressed,
// claims the same keys ahead of the window's shortcuts, and its menu shows each command's key.
namespace InputLineKeys {

// The command of the first entry the key matches; the order of the table settles a key the
// platform binds to more than one standard sequence.
std::optional<EditCommand> CommandFor(const QKeyEvent &key);
// The first key the table gives `command`, as a menu shows it; none for a command no key runs.
QKeySequence KeyFor(EditCommand command);
// What the key types: printable text pressed without Control or Meta, else nothing.
QString TypedText(const QKeyEvent &key);

} // namespace InputLineKeys
