// The font families the window draws with, chosen once at start from what the
// system has, and handed to the paint code as a plain value.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct UiFonts {
  std::u16string text = u"Segoe UI";             // every text but the two below
  std::u16string title = u"Palatino Linotype";    // the START GAME caption, the panel title
  std::u16string icons = u"Segoe MDL2 Assets";    // icon glyphs, by private-use code point
  bool drawnIcons = false;  // the icon font is missing: icons are drawn with lines and circles
};

// The families of the three names; what a system that has them all draws with.
const UiFonts& NamedUiFonts();

// What the system offers, asked once at start.
struct FontSystem {
  std::function<bool(const std::u16string& family)> hasFamily;  // a family can be made by name
  std::u16string genericSansSerif;  // the names of the system's generic families; empty when none
  std::u16string genericSerif;
  // Every family the system lists, in its order; asked only when a chain fails.
  std::function<std::vector<std::u16string>()> listFamilies;
};

struct FontChoice {
  UiFonts fonts;
  // "Segoe UI -> Tahoma, Segoe MDL2 Assets -> drawn icons": each family that
  // had to be replaced; empty when the system has all three.
  std::u16string substitutions;
};

// A missing text family falls back to the generic sans-serif family, then
// "Tahoma", "Arial"; a missing title family to the generic serif family, then
// "Georgia", "Times New Roman"; then to the first family the system lists
// (for the title the first whose name says Serif and not Sans, if any). A
// missing icon font makes the icons drawn.
FontChoice ChooseUiFonts(const FontSystem& system);
