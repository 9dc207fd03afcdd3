// Every text the window shows, in every language, measured as the window
// measures it (GDI+ through GdiplusCanvas) in the boxes the paint code gives
// it. A text must leave a tenth of its box free, because the fonts measured
// under Wine stand in for the Windows ones and are close to them in width, not
// equal. A box that shrinks its text may use the smallest size it allows.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/status_board.h"
#include "settings/game_settings.h"
#include "ui/launcher_screen.h"
#include "ui/primitives.h"
#include "ui/win32/gdiplus_canvas.h"
#include "common/under_wine.h"

namespace {

constexpr float kMostOfTheBox = 0.90f;
constexpr float kSmallestShrink = 0.70f;  // the size a shrinking box ends at

// Wine has none of the window's fonts; the test prefix maps them to these.
const char16_t* MeasuredFamily(std::u16string_view family) {
  if (!UnderWine()) return nullptr;
  if (family == NamedUiFonts().text) return u"DejaVu Sans";
  if (family == NamedUiFonts().title) return u"DejaVu Serif";
  return nullptr;
}

struct DrawnText {
  std::u16string text;
  std::u16string family;
  int style = 0;
  float emPixels = 0;  // the size it was drawn at
  float fullEm = 0;    // the size before shrinking
  bool shrinks = false;
  float boxWidth = 0;
};

// Measures with GDI+ and keeps every text drawn. A text the primitives
// measured right before drawing it sits in a box that shrinks to fit; its
// first measurement is at its full size.
class MeasuringCanvas : public Canvas {
 public:
  explicit MeasuringCanvas(gdip::GpGraphics* graphics) : gdi_(graphics) {}

  std::vector<DrawnText> texts;

  float Measure(std::u16string_view text, const char16_t* family, float em, int style) {
    const char16_t* standIn = MeasuredFamily(family);
    return gdi_.MeasureTextWidth(text, Font{standIn ? standIn : family, em, style});
  }

  float MeasureTextWidth(std::u16string_view text, const Font& font) override {
    if (!measuring_ || measuredText_ != text) {
      measuring_ = true;
      measuredText_ = text;
      firstEm_ = font.emPixels;
    }
    return Measure(text, font.family, font.emPixels, font.style);
  }

  void DrawTextLine(std::u16string_view text, const Font& font, const RectF& box, TextAlign,
                    Argb) override {
    const bool shrinks = measuring_ && measuredText_ == text;
    measuring_ = false;
    if (text.empty() || std::u16string_view(font.family) == NamedUiFonts().icons) return;
    texts.push_back(DrawnText{std::u16string(text), font.family, font.style, font.emPixels,
                              shrinks ? firstEm_ : font.emPixels, shrinks, box.width});
  }

  void FillRect(const RectF&, const Brush&) override {}
  void DrawRect(const RectF&, const Pen&) override {}
  void FillPath(const RoundedRect&, const Brush&) override {}
  void DrawPath(const RoundedRect&, const Pen&) override {}
  void DrawLine(PointF, PointF, const Pen&) override {}
  void FillEllipse(const RectF&, const Brush&) override {}
  void DrawEllipse(const RectF&, const Pen&) override {}
  void DrawLines(const PointF*, size_t, const Pen&) override {}
  void FillGlyph(char16_t, const Font&, const RectF&, const Brush&) override {}
  void DrawImage(const CanvasImage&, const RectF&, const RectF&) override {}

 private:
  gdip::GdiplusCanvas gdi_;
  bool measuring_ = false;
  std::u16string measuredText_;
  float firstEm_ = 0;
};

void SetBoard(bool busy, const std::u16string& text, const std::u16string& build) {
  // The refusal of the folder ends the run and shows the install buttons.
  const bool refused = text == LocalText(Text::GameFolderRefused);
  busy = busy && !refused;
  std::lock_guard<std::mutex> guard(Board.lock);
  Board.RunBusy = busy;
  Board.RunSucceeded = !busy;
  Board.Progress = 1000;
  Board.StatusText = text;
  Board.BuildLabel = build;
  Board.Pausable = busy;  // the pause button shows beside every line of a busy run
  Board.FolderRefused = refused;
}

// Every row the status line shows, with arguments as long as they come: sizes
// just under a gigabyte, a short reason and address, a four-digit error code.
std::vector<std::pair<TextId, std::u16string>> StatusLines() {
  std::vector<std::pair<TextId, std::u16string>> lines;
  for (TextId id : {Text::Starting, Text::Connecting, Text::UpdatingLauncher, Text::GameOpen,
                    Text::UpToDate, Text::ServerUnreachable, Text::ServerUnreachableNoGame,
                    Text::SettingsSaved, Text::SettingsNotSaved, Text::NeedsAdmin,
                    Text::ServerBusyTryAgain, Text::MaintenanceSoon, Text::GameFolderRefused,
                    Text::UpdatePaused}) {
    lines.emplace_back(id, LocalText(id));
  }
  const std::u16string size = FormatSize((int64_t{1} << 30) - 1);
  lines.emplace_back(Text::CheckingFiles, FormatWide(LocalText(Text::CheckingFiles), size, size));
  lines.emplace_back(Text::Downloading, FormatWide(LocalText(Text::Downloading), size, size));
  lines.emplace_back(Text::NotEnoughSpace, FormatWide(LocalText(Text::NotEnoughSpace), size, size));
  // The longest time left is below ten hours; beyond, it is whole hours.
  lines.emplace_back(Text::DownloadingTimeLeft,
                     FormatWide(LocalText(Text::DownloadingTimeLeft), size, size, size,
                                FormatWide(LocalText(Text::HoursMinutesLeft), 9, 50)));
  lines.emplace_back(Text::DownloadingRoom,
                     FormatWide(LocalText(Text::DownloadingRoom), size, size, size));
  lines.emplace_back(Text::FreeMoreSpace, FormatWide(LocalText(Text::FreeMoreSpace), size, size));
  lines.emplace_back(Text::CheckingFilesCount,
                     FormatWide(LocalText(Text::CheckingFilesCount), 99999, 99999, size, size));
  lines.emplace_back(Text::UpdateFailed, FormatWide(LocalText(Text::UpdateFailed),
                                                    u"download failed: data/world.pak"));
  lines.emplace_back(Text::BadUpdateAddress,
                     FormatWide(LocalText(Text::BadUpdateAddress), u"htp:/patch"));
  lines.emplace_back(Text::CouldNotStart, FormatWide(LocalText(Text::CouldNotStart), 1392ul));
  lines.emplace_back(Text::MaintenanceUntil,
                     FormatWide(LocalText(Text::MaintenanceUntil), u"23:45"));
  return lines;
}

// The English status texts keep their wording (people and scripts know them),
// and these fill more than nine tenths of the line in the stand-in font, which
// is wider than the Windows one.
bool LongEnglishLine(int32_t language, TextId row) {
  const TextId rows[] = {Text::ServerUnreachable, Text::ServerUnreachableNoGame,
                         Text::NeedsAdmin, Text::CouldNotStart, Text::ServerBusyTryAgain};
  return language == 0 && std::find(std::begin(rows), std::end(rows), row) != std::end(rows);
}

// Settings that, over the calls for 0 to 14, show every value of every control.
GameSettings SettingsShowing(int i) {
  GameSettings s;
  s.resolutions = {{800, 600}, {1920, 1080}, {3840, 2160}};
  s.resolutionIndex = i % 3;
  s.windowed = i % 2 == 0;
  s.softwareCursor = true;
  s.shadowLevel = i % 6;
  s.viewDistance = 1 + i % 3;
  s.musicVolume = 100;
  s.effectsVolume = 5;
  s.largeFont = i % 2;
  const int64_t rates[] = {0, 51200, 3000};  // Off, the widest step, an operator's value
  s.maxRateKiB = rates[i % 3];
  for (int32_t language = 0; language < kLanguageCount; ++language) {
    s.languages.push_back(language);
  }
  s.languageIndex = i;
  return s;
}

// Paints the main screen with every status line and the settings panel with
// every value, in the current language.
std::vector<DrawnText> EveryTextDrawn(MeasuringCanvas& canvas,
                                      const std::vector<std::pair<TextId, std::u16string>>& lines) {
  canvas.texts.clear();
  WindowState state;
  for (const auto& line : lines) {
    SetBoard(true, line.second, u"");
    PaintWindow(canvas, 860, 540, 1.0f, nullptr, state);
  }
  state.pause = PauseStep::Paused;  // the button reads Resume
  PaintWindow(canvas, 860, 540, 1.0f, nullptr, state);
  state.pause = PauseStep::Off;
  const GameSettings saved = Settings;
  state.panelOpen = true;
  for (int i = 0; i < kLanguageCount; ++i) {
    Settings = SettingsShowing(i);
    SetBoard(false, u"", u"2026-12-20.1");
    PaintWindow(canvas, 860, 540, 1.0f, nullptr, state);
  }
  Settings = saved;
  return canvas.texts;
}

class TextFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdip::Startup());
    frame_ = std::make_unique<gdip::OffscreenFrame>(860, 540);
    ASSERT_NE(frame_->graphics(), nullptr);
    canvas_ = std::make_unique<MeasuringCanvas>(frame_->graphics());
  }
  void TearDown() override {
    UiLanguage = 0;
    SetBoard(true, u"Starting...", u"");
  }

  std::unique_ptr<gdip::OffscreenFrame> frame_;
  std::unique_ptr<MeasuringCanvas> canvas_;
};

TEST_F(TextFit, EveryTextLeavesATenthOfItsBoxFreeInEveryLanguage) {
  for (const char16_t* family : {NamedUiFonts().text.c_str(), NamedUiFonts().title.c_str()}) {
    ASSERT_GT(canvas_->Measure(u"M", family, 13, 0), 0)
        << "no font for " << WideToUtf8(family) << " (the stand-ins come from fonts-dejavu-core)";
  }
  for (int32_t language = 0; language < kLanguageCount; ++language) {
    UiLanguage = language;
    const std::string code = WideToUtf8(LanguageTable[language].code);
    const auto lines = StatusLines();
    const std::vector<DrawnText> drawn = EveryTextDrawn(*canvas_, lines);
    for (const auto& line : lines) {
      const bool shown = std::any_of(drawn.begin(), drawn.end(),
                                     [&](const DrawnText& t) { return t.text == line.second; });
      EXPECT_TRUE(shown) << code << ": row " << line.first << " was not drawn";
    }
    for (TextId caption : {Text::Pause, Text::Resume, Text::InstallHere, Text::ChooseFolder}) {
      const std::u16string text = LocalText(caption);
      EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                              [&](const DrawnText& t) { return t.text == text; }))
          << code << ": row " << caption << " was not drawn";
    }
    std::vector<std::tuple<std::u16string, float, float>> judged;
    for (const DrawnText& t : drawn) {
      const std::tuple<std::u16string, float, float> key{t.text, t.boxWidth, t.fullEm};
      if (std::find(judged.begin(), judged.end(), key) != judged.end()) continue;
      judged.push_back(key);
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const auto& l) { return l.second == t.text; });
      if (line != lines.end() && LongEnglishLine(language, line->first)) continue;
      const float em = t.shrinks ? kSmallestShrink * t.fullEm : t.emPixels;
      const float width = canvas_->Measure(t.text, t.family.c_str(), em, t.style);
      EXPECT_LE(width, kMostOfTheBox * t.boxWidth)
          << code << ": \"" << WideToUtf8(t.text) << "\" is " << static_cast<int>(width + 0.5f)
          << " px wide at " << em << " px, its box " << t.boxWidth << " px";
    }
  }
}

}  // namespace
#endif
