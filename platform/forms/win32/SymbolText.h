#pragma once

#include <string_view>
#include <windows.h>

// The list shows control bytes as Unicode's control pictures (U+2400 onwards) and the undefined
// byte as U+FFFD, which the definitions' font lacks: drawn from it they would all be the same
// hollow box. So those characters come from a font that has them, found at run time among the
// installed ones ("Segoe UI Symbol" on Windows), and the rest of a row stays in the row's font.
namespace SymbolText {

// True for a character drawn from the symbol font.
inline bool IsSymbol(wchar_t c)
{
    return (c >= 0x2400 && c <= 0x2426) || c == 0xFFFD;
}

// The symbol font at the size of the font selected into a device context, made when first
// asked for and kept; nullptr when no installed font draws the control pictures.
class TSymbolFont
{
public:
    TSymbolFont() = default;
    ~TSymbolFont();
    TSymbolFont(const TSymbolFont &) = delete;
    TSymbolFont &operator=(const TSymbolFont &) = delete;

    HFONT For(HDC dc);

private:
    HFONT font_ = nullptr;
    LONG height_ = 0;
};

// Fills `rect` with the background colour and draws `text` from `x` on, clipped to `rect`, the
// symbols from `symbols` (when there is one) on the baseline of the selected font.
void Draw(HDC dc, const RECT &rect, int x, std::wstring_view text, HFONT symbols);

} // namespace SymbolText
