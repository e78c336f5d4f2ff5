#pragma once

#include "AnsiString.h"

#include <cstddef>

// Where a received text goes as one new item: a list's items. A target that keeps its items in
// one long run of memory offers the room at its end, so that a receive lands there without a
// text of its own in between (under a flood that copy and its zeroing are a third of the work).
class TTextTarget
{
public:
    virtual ~TTextTarget() = default;

    // Appends `text` as one new item and returns its index, or raises when the target refuses.
    virtual int Add(const AnsiString &text) = 0;
    // Room for `size` bytes at the end, or null when the target has none to offer; then the
    // text comes through Add. The room stays valid until the target next changes.
    virtual char *Room(std::size_t size) = 0;
    // The first `size` bytes written into the last room offered become one new item, as Add
    // would have made it, refusals included.
    virtual int AddRoom(std::size_t size) = 0;
};
