#pragma once

#include <QFont>
#include <QStringList>

// The font a window definition asks for, as this desktop can draw it: the definitions ask for
// MS Sans Serif, which Linux desktops lack. Liberation Sans is metric compatible with the
// Windows sans serifs, so captions fit their controls as designed; the system's sans serif
// (often the much wider DejaVu Sans) comes last. Definitions are laid out in pixels at 96
// pixels per inch, so the point size is too. MS Sans Serif is a bitmap font, drawn at whole
// pixels; full hinting draws the font that replaces it the same way, and so loads one image per
// glyph instead of one for each quarter-pixel position it could land on.
inline QFont DefinitionFont(const QFont &asked)
{
    QFont font = asked;
    font.setFamilies({asked.family(), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qRound(asked.pointSizeF() * 96.0 / 72.0));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}
