/*
 * Checks which fonts ChooseUiFonts picks when the system lacks the preferred families. Each row
 * builds a made-up FontSystem from plain lists, so the result does not depend on the fonts of the
 * machine that runs the test. The choice is then compared in full: the text and title families,
 * whether icons are drawn, and the line that reports the substitutions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/ui_fonts.h"

namespace {

// A system with these families, listed in this order.
FontSystem SystemWith(std::vector<std::u16string> families, std::u16string sans = u"",
                      std::u16string serif = u"") {
  FontSystem system;
  // Both lambdas keep their own copy of the list, because the parameter is gone by the time
  // ChooseUiFonts calls them.
  system.hasFamily = [families](const std::u16string& name) {
    return std::find(families.begin(), families.end(), name) != families.end();
  };
  system.genericSansSerif = std::move(sans);
  system.genericSerif = std::move(serif);
  system.listFamilies = [families] { return families; };
  return system;
}

// The rows go from everything present to nothing present. With DejaVu Sans, DejaVu Sans Mono and
// DejaVu Serif, no named family exists, so the text takes the first one listed, while the title
// passes over two entries to reach the serif one.
TEST(UiFontsTest, MissingFamiliesFollowTheirChains) {
  struct Case {
    const char* name;
    FontSystem system;
    std::u16string text, title;
    bool drawnIcons;
    // Replacements are joined in the order text, title, icons; the string is empty when nothing
    // was replaced.
    std::u16string substitutions;
  } cases[] = {
      {"Windows 10 and later",
       SystemWith({u"Segoe UI", u"Palatino Linotype", u"Segoe MDL2 Assets", u"Arial"},
                  u"Microsoft Sans Serif", u"Times New Roman"),
       u"Segoe UI", u"Palatino Linotype", false, u""},
      {"Windows 7: no icon font",
       SystemWith({u"Segoe UI", u"Palatino Linotype", u"Tahoma"}, u"Microsoft Sans Serif",
                  u"Times New Roman"),
       u"Segoe UI", u"Palatino Linotype", true, u"Segoe MDL2 Assets -> drawn icons"},
      {"the generic families first",
       SystemWith({u"Microsoft Sans Serif", u"Liberation Serif", u"Tahoma", u"Georgia"},
                  u"Microsoft Sans Serif", u"Liberation Serif"),
       u"Microsoft Sans Serif", u"Liberation Serif", true,
       u"Segoe UI -> Microsoft Sans Serif, Palatino Linotype -> Liberation Serif, "
       u"Segoe MDL2 Assets -> drawn icons"},
      {"no generic families: the named ones in order",
       SystemWith({u"Arial", u"Times New Roman", u"Segoe MDL2 Assets"}),
       u"Arial", u"Times New Roman", false,
       u"Segoe UI -> Arial, Palatino Linotype -> Times New Roman"},
      {"a generic name that cannot be made is passed over",
       SystemWith({u"Tahoma", u"Georgia", u"Segoe MDL2 Assets"}, u"Gone Sans", u"Gone Serif"),
       u"Tahoma", u"Georgia", false, u"Segoe UI -> Tahoma, Palatino Linotype -> Georgia"},
      {"none of the chain: a family the system lists, a serif one for the title",
       SystemWith({u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"}),
       u"DejaVu Sans", u"DejaVu Serif", true,
       u"Segoe UI -> DejaVu Sans, Palatino Linotype -> DejaVu Serif, "
       u"Segoe MDL2 Assets -> drawn icons"},
      {"no serif family listed: the first one for the title too",
       SystemWith({u"Noto Sans", u"Microsoft Sans Serif"}), u"Noto Sans", u"Noto Sans", true,
       u"Segoe UI -> Noto Sans, Palatino Linotype -> Noto Sans, "
       u"Segoe MDL2 Assets -> drawn icons"},
      {"no fonts at all: the names stay",
       SystemWith({}),
       u"Segoe UI", u"Palatino Linotype", true,
       u"Segoe UI -> none, Palatino Linotype -> none, Segoe MDL2 Assets -> drawn icons"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.name);
    const FontChoice choice = ChooseUiFonts(c.system);
    EXPECT_EQ(choice.fonts.text, c.text);
    EXPECT_EQ(choice.fonts.title, c.title);
    // The icon family name stays the same even when drawnIcons is true, so the flag alone tells
    // whether icons are drawn.
    EXPECT_EQ(choice.fonts.icons, u"Segoe MDL2 Assets");
    EXPECT_EQ(choice.fonts.drawnIcons, c.drawnIcons);
    EXPECT_EQ(choice.substitutions, c.substitutions);
  }
}

}  // namespace
