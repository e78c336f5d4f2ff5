/*
 * Maps key events to editing commands, and commands back to the keys that trigger them, through
 * one table. Both directions search it from the top and stop at the first match, so the order of
 * its rows decides which command a key gives and which key stands for a command. TypedText doesn't
 * consult the table: it judges from the event alone whether a key press is text to insert.
 */
#include "InputLineKeys.h"

#include <QKeyEvent>
#include <algorithm>

namespace {

// A standard key sequence, as the platform binds it; or, where none fits, a key pressed alone
// or with Shift.
struct Binding
{
    // Each constructor sets one kind of trigger and leaves the other at its "unknown" default,
    // which is how matches and KeyFor tell the two kinds apart.
    constexpr Binding(QKeySequence::StandardKey standard, EditCommand command)
        : standard(standard), command(command)
    {
    }
    constexpr Binding(Qt::Key key, EditCommand command) : key(key), command(command) {}

    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    Qt::Key key = Qt::Key_unknown;
    EditCommand command;
};

// Where several rows share a command, KeyFor returns the first: MoveToStart is shown with the key
// for the start of the line, not of the block or document.
constexpr Binding Bindings[] = {
    {QKeySequence::Undo, EditCommand::Undo},
    {QKeySequence::Redo, EditCommand::Redo},
    {QKeySequence::Cut, EditCommand::Cut},
    {QKeySequence::Copy, EditCommand::Copy},
    {QKeySequence::Paste, EditCommand::Paste},
    {QKeySequence::SelectAll, EditCommand::SelectAll},
    {QKeySequence::MoveToNextChar, EditCommand::MoveToNextChar},
    {QKeySequence::MoveToPreviousChar, EditCommand::MoveToPreviousChar},
    {QKeySequence::SelectNextChar, EditCommand::SelectNextChar},
    {QKeySequence::SelectPreviousChar, EditCommand::SelectPreviousChar},
    {QKeySequence::MoveToNextWord, EditCommand::MoveToNextWord},
    {QKeySequence::MoveToPreviousWord, EditCommand::MoveToPreviousWord},
    {QKeySequence::SelectNextWord, EditCommand::SelectNextWord},
    {QKeySequence::SelectPreviousWord, EditCommand::SelectPreviousWord},
    // One line: its start, its block's and its document's are the same place.
    {QKeySequence::MoveToStartOfLine, EditCommand::MoveToStart},
    {QKeySequence::MoveToStartOfBlock, EditCommand::MoveToStart},
    {QKeySequence::MoveToStartOfDocument, EditCommand::MoveToStart},
    {QKeySequence::MoveToEndOfLine, EditCommand::MoveToEnd},
    {QKeySequence::MoveToEndOfBlock, EditCommand::MoveToEnd},
    {QKeySequence::MoveToEndOfDocument, EditCommand::MoveToEnd},
    {QKeySequence::SelectStartOfLine, EditCommand::SelectToStart},
    {QKeySequence::SelectStartOfBlock, EditCommand::SelectToStart},
    {QKeySequence::SelectStartOfDocument, EditCommand::SelectToStart},
    {QKeySequence::SelectEndOfLine, EditCommand::SelectToEnd},
    {QKeySequence::SelectEndOfBlock, EditCommand::SelectToEnd},
    {QKeySequence::SelectEndOfDocument, EditCommand::SelectToEnd},
    {QKeySequence::Delete, EditCommand::DeleteNextChar},
    {QKeySequence::DeleteEndOfWord, EditCommand::DeleteToEndOfWord},
    {QKeySequence::DeleteStartOfWord, EditCommand::DeleteToStartOfWord},
    {QKeySequence::DeleteCompleteLine, EditCommand::DeleteLine},
    // After the word deletions, which take Backspace with Control.
    {Qt::Key_Backspace, EditCommand::DeletePreviousChar},
};

bool matches(const Binding &binding, const QKeyEvent &key)
{
    // QKeyEvent::matches accepts any of the platform's bindings for the standard key, not just the
    // main one.
    if (binding.standard != QKeySequence::UnknownKey)
        return key.matches(binding.standard);
    // Shift and the keypad flag are masked out, and any other modifier rules the key out:
    // Shift+Backspace matches the Backspace row, Control+Backspace doesn't.
    return key.key() == binding.key &&
           !(key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

} // namespace

std::optional<EditCommand> InputLineKeys::CommandFor(const QKeyEvent &key)
{
    const auto found = std::find_if(std::begin(Bindings), std::end(Bindings),
                                    [&key](const Binding &b) { return matches(b, key); });
    // No row matched, so the key is no editing command; the caller can tell this apart from every
    // EditCommand value.
    if (found == std::end(Bindings))
        return std::nullopt;
    return found->command;
}

QKeySequence InputLineKeys::KeyFor(EditCommand command)
{
    const auto found = std::find_if(std::begin(Bindings), std::end(Bindings),
                                    [command](const Binding &b) { return b.command == command; });
    // A command without a row yields an empty sequence.
    if (found == std::end(Bindings))
        return QKeySequence();
    // A standard key may have several bindings on a platform; this constructor picks the primary
    // one.
    if (found->standard != QKeySequence::UnknownKey)
        return QKeySequence(found->standard);
    return QKeySequence(found->key);
}

QString InputLineKeys::TypedText(const QKeyEvent &key)
{
    const QString typed = key.text();
    // Keys such as Return, Tab and Backspace carry control characters as their text, which isPrint
    // rejects. Only the first character is tested. Control and Meta mark shortcuts, so their text
    // is dropped, while Shift and Alt pass because they can take part in producing a character.
    if (typed.isEmpty() || !typed.front().isPrint() ||
        (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return QString();
    return typed;
}
