#pragma once

#include <windows.h>

// Pixels per inch of the screen a window is on. Definitions are laid out at 96 pixels per inch;
// on a screen of another density every place, size and font height is scaled by dpi / 96 and
// rounded as MulDiv rounds (to the nearest, halves away from zero), so that every place and
// size is the nearest whole pixel to the designed one at that density.
namespace Dpi {

constexpr int Designed = 96;

// The density of `window`'s monitor (the program is per-monitor aware), or of the system when
// the system knows no density per window (before Windows 10).
int Of(HWND window);
inline int Scale(int value, int dpi)
{
    return MulDiv(value, dpi, Designed);
}
// The outer rectangle of a window whose client area is `client`, at `dpi`.
RECT Outer(RECT client, DWORD style, DWORD exStyle, int dpi);

} // namespace Dpi
