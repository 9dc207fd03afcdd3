// The window's icons: a glyph of the icon font, or, where that font is
// missing, the same picture drawn with a few lines and circles.
#pragma once

#include "ui/canvas.h"

enum class Icon { Globe, Gear, Minimise, Close, ChevronLeft, ChevronRight, Check };

// The icon font's private-use code point of the icon.
char16_t IconGlyph(Icon icon);

// Draws the icon with strokes of the colour, centred in box, at about the
// size its glyph has at emPixels.
void DrawDrawnIcon(Canvas& canvas, Icon icon, const RectF& box, float emPixels, Argb color);
