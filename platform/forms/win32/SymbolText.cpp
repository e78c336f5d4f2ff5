#include "SymbolText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace SymbolText {

namespace {

// Fonts known to draw the control pictures, most likely first; after them every installed
// family is tried.
constexpr const wchar_t *Candidates[] = {L"Segoe UI Symbol",   L"Symbola",
                                         L"DejaVu Sans",       L"Noto Sans Symbols2",
                                         L"Noto Sans Symbols", L"Arial Unicode MS"};

HFONT create(const std::wstring &face, LONG height)
{
    return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// Whether the font of that face draws every control picture the list shows (a face that is
// not installed stands for another font, which is then what is asked).
bool drawsSymbols(HDC dc, const std::wstring &face)
{
    HFONT font = create(face, 16);
    if (!font)
        return false;
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t pictures[0x22];
    for (int i = 0; i < 0x22; ++i)
        pictures[i] = wchar_t(0x2400 + i);
    WORD glyphs[0x22] = {};
    const bool all =
        GetGlyphIndicesW(dc, pictures, 0x22, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 0x22 &&
        std::find(glyphs, glyphs + 0x22, WORD(0xFFFF)) == glyphs + 0x22;
    SelectObject(dc, old);
    DeleteObject(font);
    return all;
}

std::vector<std::wstring> installedFamilies(HDC dc)
{
    std::vector<std::wstring> families;
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(
        dc, &all,
        [](const LOGFONTW *font, const TEXTMETRICW *, DWORD type, LPARAM data) -> int {
            // Only outline fonts scale to a row; a name starting with "@" is a vertical face.
            if ((type & TRUETYPE_FONTTYPE) && font->lfFaceName[0] != L'@')
                reinterpret_cast<std::vector<std::wstring> *>(data)->push_back(font->lfFaceName);
            return 1;
        },
        reinterpret_cast<LPARAM>(&families), 0);
    return families;
}

// Searched once a run: the fonts do not change under a running list.
const std::wstring &symbolFace()
{
    static const std::wstring face = [] {
        HDC dc = CreateCompatibleDC(nullptr);
        std::wstring found;
        for (const wchar_t *candidate : Candidates)
            if (drawsSymbols(dc, candidate)) {
                found = candidate;
                break;
            }
        if (found.empty())
            for (const std::wstring &family : installedFamilies(dc))
                if (drawsSymbols(dc, family)) {
                    found = family;
                    break;
                }
        DeleteDC(dc);
        return found;
    }();
    return face;
}

} // namespace

TSymbolFont::~TSymbolFont()
{
    if (font_)
        DeleteObject(font_);
}

HFONT TSymbolFont::For(HDC dc)
{
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The same character height as the row's font.
    const LONG height = metrics.tmHeight - metrics.tmInternalLeading;
    if (font_ && height == height_)
        return font_;
    if (font_)
        DeleteObject(font_);
    font_ = nullptr;
    height_ = height;
    if (!symbolFace().empty())
        font_ = create(symbolFace(), height);
    return font_;
}

void Draw(HDC dc, const RECT &rect, int x, std::wstring_view text, HFONT symbols)
{
    const bool any = symbols && std::find_if(text.begin(), text.end(), IsSymbol) != text.end();
    if (!any) {
        ExtTextOutW(dc, x, rect.top, ETO_OPAQUE | ETO_CLIPPED, &rect, text.data(),
                    UINT(text.size()), nullptr);
        return;
    }
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, L"", 0, nullptr);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Runs of either font follow one another on the row font's baseline; each moves the
    // current position on by its own width.
    const UINT align = SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_UPDATECP);
    POINT before{};
    MoveToEx(dc, x, rect.top + metrics.tmAscent, &before);
    HGDIOBJ rowFont = GetCurrentObject(dc, OBJ_FONT);
    size_t at = 0;
    while (at < text.size()) {
        const bool symbol = IsSymbol(text[at]);
        size_t end = at;
        while (end < text.size() && IsSymbol(text[end]) == symbol)
            ++end;
        SelectObject(dc, symbol ? symbols : rowFont);
        ExtTextOutW(dc, 0, 0, ETO_CLIPPED, &rect, text.data() + at, UINT(end - at), nullptr);
        at = end;
        POINT now{};
        GetCurrentPositionEx(dc, &now);
        if (now.x >= rect.right)
            break;
    }
    SelectObject(dc, rowFont);
    MoveToEx(dc, before.x, before.y, nullptr);
    SetTextAlign(dc, align);
}

} // namespace SymbolText
