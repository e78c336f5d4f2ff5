#pragma once

#include "Controls.h"
#include "ListRefresh.h"
#include "SymbolText.h"
#include "TextTarget.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TListBox;

// The items of a list box: whole chunks of Windows-1251 bytes laid end to end in fixed-size
// blocks, with one 64-bit end offset per item and no object or string per item.
class TStrings : public TTextTarget
{
public:
    explicit TStrings(TListBox &owner) : owner_(owner) {}
    // Appends one item and returns its index; raises EOutOfResources "Unable to insert a line"
    // when the list cannot take it.
    int Add(const AnsiString &text) override;
    // A receive lands in a scratch buffer kept from read to read (its pages stay warm), and is
    // copied into the blocks from there.
    char *Room(std::size_t size) override;
    int AddRoom(std::size_t size) override;
    int Count() const { return int(ends_.size()); }
    AnsiString Strings(int index) const;
    // At most the first `maxBytes` bytes of an item.
    AnsiString Prefix(int index, size_t maxBytes) const;
    void Clear();

private:
    static constexpr size_t BlockSize = size_t(1) << 20;
    void check(int index) const;
    std::uint64_t begin(int index) const { return index ? ends_[size_t(index - 1)] : 0; }
    void copyOut(std::uint64_t from, size_t size, char *to) const;
    int append(const char *data, size_t size);
    std::unique_ptr<char[]> scratch_;
    size_t scratchSize_ = 0;

    TListBox &owner_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::uint64_t> ends_;
    friend class TListBox;
    int limit_ = INT_MAX;
};

// A single-selection list (LISTBOX) with a fixed item height. It is owner-drawn and keeps no
// data in the system control (a no-data list holds only the count), so it stays compact and fast
// whatever the number of items; each row draws only the part of its item that fits, control
// bytes as visible symbols. Test tools read it with LB_GETCOUNT, LB_GETTEXTLEN and LB_GETTEXT,
// which answer the item as it is shown.
class TListBox : public TWinControl
{
public:
    TListBox(TForm *form, std::string name);
    ~TListBox() override;

    TStrings *Items() { return &items_; }
    const TStrings *Items() const { return &items_; }
    int ItemHeight() const { return itemHeight_; }
    int ItemIndex() const;
    // What item `index` shows: its characters, control bytes as visible symbols.
    std::wstring DisplayText(int index) const;
    // The most items the list takes (by default as many as an int can count).
    void SetItemLimit(int limit) { items_.limit_ = limit; }

    void DefineProperty(const std::string &name, const TValue &value) override;

protected:
    void Create(const Definitions::Widget &widget, int id) override;
    void DrawItem(const DRAWITEMSTRUCT &item) override;

private:
    friend class TStrings;
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void countChanged() { refresh_.Changed(); }

    TStrings items_;
    int itemHeight_ = 13;
    WNDPROC systemProc_ = nullptr;
    TListRefresh refresh_{[this] { return items_.Count(); }};
    SymbolText::TSymbolFont symbols_;
};
