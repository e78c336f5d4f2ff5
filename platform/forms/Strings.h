#pragma once

#include "ListBoxStore.h"
#include "TextTarget.h"

class TListBox;

// The items of a list box: whole chunks of Windows-1251 bytes, kept compactly in the list's
// store. A receive can land straight in the room at their end. The list is told of every change,
// so that its view follows.
class TStrings : public TTextTarget
{
public:
    explicit TStrings(TListBox &owner) : owner_(owner) {}

    // Appends one item and returns its index; raises EOutOfResources "Unable to insert a line"
    // when the list cannot take it (out of memory, or at its item limit).
    int Add(const AnsiString &text) override;
    char *Room(std::size_t size) override;
    int AddRoom(std::size_t size) override;
    int Count() const { return store_.Count(); }
    // Raises EStringListError for an index outside the list.
    AnsiString Strings(int index) const;
    void Clear();

    // Raises EStringListError unless `index` is an item's.
    void Check(int index) const;
    // The bytes the list's view draws.
    const TListBoxStore &Store() const { return store_; }
    // The most items the list takes (by default as many as an int can count).
    void SetLimit(int limit) { store_.SetLimit(limit); }

private:
    // The store's answer to an append: the new item's index, or a refusal raised.
    int added(int index);

    TListBoxStore store_;
    TListBox &owner_;
};
