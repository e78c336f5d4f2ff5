/*
 * Keeps the items in the store and tells the native list after each append and clear, so the view
 * reads a store that is already up to date.
 */
#include "Strings.h"

#include "Classes.h"
#include "StdCtrls.h"
#include "seams/NativeWindow.h"

#include <string>

int TStrings::Add(const AnsiString &text)
{
    return added(store_.Append(text));
}

char *TStrings::Room(std::size_t size)
{
    return store_.Room(std::int64_t(size));
}

int TStrings::AddRoom(std::size_t size)
{
    return added(store_.AppendRoom(std::int64_t(size)));
}

int TStrings::added(int index)
{
    // The store refuses with a negative index; throwing first keeps the list from hearing of an
    // item that was not added.
    if (index < 0)
        throw EOutOfResources("Unable to insert a line");
    NativeList::ItemsAdded(owner_);
    return index;
}

void TStrings::Check(int index) const
{
    if (index < 0 || index >= store_.Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

AnsiString TStrings::Strings(int index) const
{
    Check(index);
    return store_.Item(index);
}

void TStrings::Clear()
{
    store_.Clear();
    NativeList::ItemsCleared(owner_);
}
