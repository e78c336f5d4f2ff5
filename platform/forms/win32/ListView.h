#pragma once

#include "ListCopy.h"
#include "ListRefresh.h"
#include "NativeControls.h"
#include "Strings.h"
#include "SymbolText.h"

#include <string>

class TListBox;

// The view of a list box (TListBox): a single-selection list (LISTBOX) with a fixed item height.
// It is owner-drawn and keeps no data in the system control (a no-data list holds only the
// count), so it stays compact and fast whatever the number of items; each row draws only the
// part of its item that fits, control bytes as visible symbols, straight from the list's store,
// and the control is refreshed at most once a frame (ListRefresh).
// Test tools read it with LB_GETCOUNT, LB_GETTEXTLEN and LB_GETTEXT, which answer the item as
// it is shown.
// Ctrl+C and Ctrl+Insert copy the selected item; the right button (which selects the item under
// the pointer first), the menu key and Shift+F10 open a system popup menu, "Копировать" and
// "Копировать всё", which screen readers read as any menu.
class Win32List final : public Win32Control<NativeList>
{
public:
    Win32List(TListBox &owner, NativeWindow *window);
    ~Win32List() override;

    void SetItemHeight(int height) override;
    void Rescale() override;
    int ItemIndex() const override;
    // What item `index` shows: its characters, control bytes as visible symbols.
    std::wstring DisplayText(int index) const;

    // Told by the list of each change of its items.
    void ItemsChanged();

    // Puts what `command` copies on the clipboard (ListClipboard); with nothing to copy the
    // clipboard keeps what it had.
    void Copy(ListCopy::Command command);

protected:
    void DrawItem(const DRAWITEMSTRUCT &item) override;

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Ctrl+C and Ctrl+Insert: true when handled.
    bool copyKeys(UINT message, WPARAM wParam);
    void selectAt(LPARAM clientPoint);
    // The context menu at `screen`; at the selected item when asked from the keyboard (-1, -1).
    void showMenu(POINT screen);

    TStrings &items_;
    std::string paintScratch_;
    WNDPROC systemProc_ = nullptr;
    TListRefresh refresh_{[this] { return items_.Count(); }};
    SymbolText::TSymbolFont symbols_;
    int itemHeight_ = 13;
};
