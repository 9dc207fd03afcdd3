/*
 * Turns the game settings into display texts and paints the settings panel with them.
 * PanelValueText gives the value of one control by its action, PaintSettingsPanel draws them all,
 * and both use the same helpers, so a value reads alike in either place. Index and offset values
 * are checked or clamped before a table is read, since they may lie outside it. The status board
 * is locked only while two of its fields are copied.
 */
#include "ui/settings_panel.h"

#include <string>

#include "base/format.h"
#include "base/messages.h"
#include "core/status_board.h"
#include "settings/game_settings.h"

namespace {

std::u16string ResolutionText(const GameSettings& s) {
  // The sign is tested before the cast, which would turn a negative index into a huge one. An
  // empty list also ends here, as index 0 is not below size 0.
  if (s.resolutionIndex < 0 || static_cast<size_t>(s.resolutionIndex) >= s.resolutions.size()) {
    return u"-";
  }
  const auto& mode = s.resolutions[static_cast<size_t>(s.resolutionIndex)];
  return FormatWide(u"%d \u00D7 %d", mode.first, mode.second);
}

std::u16string LanguageText(const GameSettings& s) {
  if (s.languageIndex < 0 || static_cast<size_t>(s.languageIndex) >= s.languages.size()) {
    return u"-";
  }
  // Two look-ups: languageIndex picks an entry of languages, and that entry is the row in
  // LanguageTable. With languages {4, 0} and index 1 the row is 0. Each step has its own range
  // check.
  const int32_t row = s.languages[static_cast<size_t>(s.languageIndex)];
  if (row < 0 || row >= kLanguageCount) return u"-";
  return LanguageTable[row].name;
}

// A row of the message table offset by a setting, kept inside its block of
// rows so that an out-of-range value in the files never shows another text.
const char16_t* OffsetText(TextId base, int32_t offset, int32_t low, int32_t high) {
  // For the view distance the base row is the label of the setting itself, so its values start at
  // offset 1: a stored 0 shows row 1 and a stored 7 shows row 3. The shadow rows start at the
  // base, hence low is 0 there.
  if (offset < low) offset = low;
  if (offset > high) offset = high;
  return LocalText(base + offset);
}

}  // namespace

std::u16string RateText(int64_t kib) {
  if (kib <= 0) return LocalText(Text::SpeedLimitOff);
  // The order of the tests matters: zero is gone by now, so a multiple of 1024 is at least one
  // whole MB. 2048 gives "2 MB/s", 750 falls to the KB line, and 3000 reaches the last line as
  // 2.93, shown as "2.9 MB/s".
  if (kib % 1024 == 0) return FormatWide(u"%lld MB/s", kib / 1024);
  if (kib < 1024) return FormatWide(u"%lld KB/s", kib);
  return FormatWide(u"%.1f MB/s", static_cast<double>(kib) / 1024);
}

// The cases repeat the texts and ranges used in PaintSettingsPanel, so a change to a row there
// belongs here too.
std::u16string PanelValueText(int32_t action) {
  const GameSettings& g = Settings;
  switch (action) {
    case UiAction::ResolutionPrev:
    case UiAction::ResolutionNext:
      return ResolutionText(g);
    case UiAction::ModePrev:
    case UiAction::ModeNext:
      return LocalText(g.windowed ? Text::Windowed : Text::Fullscreen);
    case UiAction::ShadowsPrev:
    case UiAction::ShadowsNext:
      return OffsetText(Text::ShadowOff, g.shadowLevel, 0, 5);
    case UiAction::ViewDistancePrev:
    case UiAction::ViewDistanceNext:
      return OffsetText(Text::ViewDistance, g.viewDistance, 1, 3);
    case UiAction::MusicSlider:
      return FormatWide(u"%d%%", g.musicVolume);
    case UiAction::EffectsSlider:
      return FormatWide(u"%d", g.effectsVolume);
    case UiAction::LanguagePrev:
    case UiAction::LanguageNext:
      return LanguageText(g);
    case UiAction::FontSizePrev:
    case UiAction::FontSizeNext:
      return LocalText(g.largeFont != 0 ? Text::FontLarge : Text::FontNormal);
    case UiAction::RatePrev:
    case UiAction::RateNext:
      return RateText(g.maxRateKiB);
    default:
      return {};
  }
}

void PaintSettingsPanel(Painter& p, float width, float height) {
  const float s = p.scale;
  const GameSettings& g = Settings;

  // Alpha 0xAA is 170 of 255, so about a third of the main screen's brightness still shows
  // through.
  p.canvas.FillRect(RectF{0, 44 * s, width, height - 44 * s}, Brush::Solid(0xAA0A0807));
  const RectF panel = Scaled(p, 110, 96, 640, 392);
  // Pushed after the main screen's regions and before the panel's own controls, so the list keeps
  // the order in which things lie on each other.
  p.regions.push_back({panel.x, panel.y, panel.width, panel.height, UiAction::PanelBackground});
  const RoundedRect path = RoundedRectPath(panel, 6 * s);
  p.canvas.FillPath(path, Brush::Solid(0xFF231D1B));
  p.canvas.DrawPath(path, Pen{0xFF6B5A45, s});
  DrawTextBox(p, LocalText(Text::Settings), 17, Scaled(p, 110, 106, 640, 34), 0xEADFC6, 1,
              TextAlign::Centre, p.fonts.title.c_str(), false);

  const float left = 134;
  DrawSectionHeader(p, LocalText(Text::Display), left, 152);
  DrawSelectorRow(p, LocalText(Text::Resolution), left, 182, ResolutionText(g),
                  UiAction::ResolutionPrev, UiAction::ResolutionNext);
  DrawSelectorRow(p, LocalText(Text::Mode), left, 218,
                  LocalText(g.windowed ? Text::Windowed : Text::Fullscreen), UiAction::ModePrev,
                  UiAction::ModeNext);
  DrawCheckboxRow(p, LocalText(Text::SoftwareCursor), left, 254, g.softwareCursor);
  DrawSectionHeader(p, LocalText(Text::Graphics), left, 298);
  DrawSelectorRow(p, LocalText(Text::Shadows), left, 328,
                  OffsetText(Text::ShadowOff, g.shadowLevel, 0, 5), UiAction::ShadowsPrev,
                  UiAction::ShadowsNext);
  DrawSelectorRow(p, LocalText(Text::ViewDistance), left, 364,
                  OffsetText(Text::ViewDistance, g.viewDistance, 1, 3),
                  UiAction::ViewDistancePrev, UiAction::ViewDistanceNext);

  // The section rules are 284 wide: the left column ends at 134 + 284 = 418, the right one at 442
  // + 284 = 726. That leaves 24 between the columns and 24 to each side of the panel.
  const float right = 442;
  DrawSectionHeader(p, LocalText(Text::Sound), right, 152);
  DrawSliderRow(p, FormatWide(u"%s   %d%%", LocalText(Text::Music), g.musicVolume), right, 182,
                static_cast<float>(g.musicVolume) / 100, UiAction::MusicSlider);
  // The knob position is a share of the full range, here 5 steps: volume 3 puts it at 0.6. Music
  // above is divided by 100 instead.
  DrawSliderRow(p, FormatWide(u"%s   %d", LocalText(Text::Effects), g.effectsVolume), right, 218,
                static_cast<float>(g.effectsVolume) / 5, UiAction::EffectsSlider);
  DrawSelectorRow(p, LocalText(Text::SpeedLimit), right, 254, RateText(g.maxRateKiB),
                  UiAction::RatePrev, UiAction::RateNext);
  DrawSectionHeader(p, LocalText(Text::Interface), right, 298);
  DrawSelectorRow(p, LocalText(Text::GameLanguage), right, 328, LanguageText(g),
                  UiAction::LanguagePrev, UiAction::LanguageNext);
  DrawSelectorRow(p, LocalText(Text::FontSize), right, 364,
                  LocalText(g.largeFont != 0 ? Text::FontLarge : Text::FontNormal),
                  UiAction::FontSizePrev, UiAction::FontSizeNext);

  bool busy;
  std::u16string buildLabel;
  {
    // The inner block ends the lock before any of the drawing below.
    std::lock_guard<std::mutex> guard(Board.lock);
    busy = Board.RunBusy;
    buildLabel = Board.BuildLabel;
  }
  // While a run is busy the button is not drawn and so has no region to click.
  if (!busy) {
    DrawTextButton(p, UiAction::RepairFiles, Scaled(p, 134, 436, 130, 32),
                   LocalText(Text::RepairFiles), false);
  }
  std::u16string buildText;
  if (!buildLabel.empty()) {
    buildText = std::u16string(LocalText(Text::Build)) + u" " + buildLabel;
  }
  // The box spans 274 to 494 and so fits between the repair button, which ends at 264, and Cancel,
  // which starts at 496.
  DrawTextBox(p, buildText, 11, Scaled(p, 274, 436, 220, 32), 0x7D705E, 0, TextAlign::Near,
              p.fonts.text.c_str(), false);
  DrawTextButton(p, UiAction::Cancel, Scaled(p, 496, 436, 110, 32), LocalText(Text::Cancel),
                 false);
  DrawTextButton(p, UiAction::Save, Scaled(p, 616, 436, 110, 32), LocalText(Text::Save), true);
}
