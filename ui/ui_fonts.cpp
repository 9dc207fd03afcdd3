#include "ui/ui_fonts.h"

#include <initializer_list>

namespace {

// The first family of the chain the system can make; empty when none.
std::u16string FirstAvailable(const FontSystem& system,
                              std::initializer_list<const std::u16string*> chain) {
  for (const std::u16string* family : chain) {
    if (!family->empty() && system.hasFamily(*family)) return *family;
  }
  return u"";
}

bool Contains(const std::u16string& text, std::u16string_view part) {
  return text.find(part) != std::u16string::npos;
}

// The last resort: a family the system lists, a serif one when asked and listed.
std::u16string AnyListed(const FontSystem& system, bool serif) {
  if (!system.listFamilies) return u"";
  const std::vector<std::u16string> families = system.listFamilies();
  if (serif) {
    for (const std::u16string& family : families) {
      if (Contains(family, u"Serif") && !Contains(family, u"Sans")) return family;
    }
  }
  return families.empty() ? u"" : families.front();
}

void Note(std::u16string& substitutions, const std::u16string& from, const std::u16string& to) {
  if (!substitutions.empty()) substitutions += u", ";
  substitutions += from + u" -> " + to;
}

// Keeps the named family when the system has it; otherwise the first of the
// chain. With nothing at all the name stays (its text cannot be drawn).
void Choose(const FontSystem& system, std::u16string& family,
            std::initializer_list<const std::u16string*> chain, bool serif,
            std::u16string& substitutions) {
  if (system.hasFamily(family)) return;
  std::u16string found = FirstAvailable(system, chain);
  if (found.empty()) found = AnyListed(system, serif);
  Note(substitutions, family, found.empty() ? u"none" : found);
  if (!found.empty()) family = found;
}

}  // namespace

const UiFonts& NamedUiFonts() {
  static const UiFonts named;
  return named;
}

FontChoice ChooseUiFonts(const FontSystem& system) {
  FontChoice choice;
  UiFonts& f = choice.fonts;
  const std::u16string tahoma = u"Tahoma", arial = u"Arial";
  const std::u16string georgia = u"Georgia", times = u"Times New Roman";
  Choose(system, f.text, {&system.genericSansSerif, &tahoma, &arial}, false,
         choice.substitutions);
  Choose(system, f.title, {&system.genericSerif, &georgia, &times}, true, choice.substitutions);
  if (!system.hasFamily(f.icons)) {
    f.drawnIcons = true;
    Note(choice.substitutions, f.icons, u"drawn icons");
  }
  return choice;
}
