/*
 * Paints one whole frame of the launcher window and, in the same pass, rebuilds the clickable
 * regions in WindowState. The texts and bar come from one copy of the status board, while the
 * pause button is asked of pause_control, which reads the board again. Drawing runs from back to
 * front: backdrop, picture, title bar, status, buttons, then the open settings panel. The focus
 * mark comes last, since it looks up its control in the regions this paint has just registered.
 */
#include "ui/launcher_screen.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/messages.h"
#include "core/status_board.h"
#include "ui/high_contrast_canvas.h"
#include "ui/keyboard_focus.h"
#include "ui/pause_control.h"
#include "ui/primitives.h"
#include "ui/settings_panel.h"

namespace {

constexpr Argb kFocusRing = kFocusRingColor;
constexpr Argb kFocusEdge = 0xFF0A0807;

// A snapshot of the status board, so that its lock is held for the copying and not while the frame
// is drawn.
struct BoardCopy {
  std::u16string text;
  int32_t progress = 0;
  bool succeeded = false;
  bool busy = false;
  bool folderRefused = false;
};

BoardCopy CopyBoard() {
  std::lock_guard<std::mutex> guard(Board.lock);
  return BoardCopy{Board.StatusText, Board.Progress, Board.RunSucceeded, Board.RunBusy,
                   Board.FolderRefused};
}

// The picture covers the band without distortion: what is too wide is cut
// equally on both sides, what is too tall is cut at the bottom.
void DrawPicture(Painter& p, const CanvasImage& image, float width) {
  // An empty image would make the ratios below divide by zero.
  if (image.width == 0 || image.height == 0) return;
  const float iw = static_cast<float>(image.width);
  const float ih = static_cast<float>(image.height);
  const float bandHeight = 356 * p.scale;
  // The larger ratio covers the band both ways. At scale 1 and width 860 a 1720 x 1000 picture
  // gives max(0.356, 0.5) = 0.5, so the source is 1720 x 712 and the lowest 288 rows are cut.
  const float k = std::max(bandHeight / ih, width / iw);
  const RectF source{(iw - width / k) / 2, 0, width / k, bandHeight / k};
  p.canvas.DrawImage(image, RectF{0, 44 * p.scale, width, bandHeight}, source);
}

// A gold ring with dark edges around the focused control, so that it shows
// on the dark panel and on the picture alike. Drawn only once the keyboard
// has moved the focus, and only around a control of the screen on show.
void DrawFocusMark(Painter& p, const WindowState& state) {
  if (!state.focusShown) return;
  bool onShow = false;
  for (const FocusControl& c : FocusOrder(state.regions, state.panelOpen))
    if (c.action == state.focusAction) onShow = true;
  if (!onShow) return;
  const RectF bounds = FocusBounds(state.regions, state.focusAction);
  const float s = p.scale;
  // The dark stroke is twice as wide as the gold one drawn over it on the same path, which leaves
  // a dark edge of one logical pixel on each side.
  const RectF ring{bounds.x - 3 * s, bounds.y - 3 * s, bounds.width + 6 * s, bounds.height + 6 * s};
  const RoundedRect path = RoundedRectPath(ring, 5 * s);
  p.canvas.DrawPath(path, Pen{kFocusEdge, 4 * s});
  p.canvas.DrawPath(path, Pen{kFocusRing, 2 * s});
}

}  // namespace

StartButtonLook StartButtonLookFor(bool enabled, bool hovered) {
  if (!enabled) return {0xFF2E2826, 0xFF262120, 0xFF4D433B, 0x6F655A};
  if (hovered) return {0xFF5E4C33, 0xFF3D3122, 0xFFE0C58C, 0xFFF2D6};
  return {0xFF4A3C2A, 0xFF2F261C, 0xFFA88D5C, 0xEADFC6};
}

void PaintWindow(Canvas& canvas, float width, float height, float scale,
                 const CanvasImage* background, WindowState& state, const UiFonts& fonts) {
  // Emptied first because the widgets append to this list through the Painter's reference;
  // otherwise it would grow with each paint.
  state.regions.clear();
  Painter p{canvas, scale, state.regions, state.hoverAction, state.pressedAction, fonts};
  const float s = scale;

  canvas.FillRect(RectF{0, 0, width, height}, Brush::Solid(0xFF1B1615));
  if (background) DrawPicture(p, *background, width);
  // The picture ends at 44 + 356 = 400. This gradient runs from transparent to the backdrop
  // colour, so the picture's lowest 90 logical pixels fade out without a hard edge.
  canvas.FillRect(RectF{0, 310 * s, width, 91 * s},
                  Brush::Linear({0, 310 * s}, 0x001B1615, {0, 400 * s + 1}, 0xFF1B1615));

  canvas.FillRect(RectF{0, 0, width, 44 * s}, Brush::Solid(0xFF151110));
  canvas.DrawLine({0, 44 * s - 0.5f}, {width, 44 * s - 0.5f}, Pen{0xFF3A302A, s});
  DrawIconButton(p, UiAction::Website, 12, 6, Icon::Globe, false);
  DrawIconButton(p, UiAction::OpenSettings, 732, 6, Icon::Gear, false);
  DrawIconButton(p, UiAction::Minimise, 778, 6, Icon::Minimise, false);
  DrawIconButton(p, UiAction::Close, 816, 6, Icon::Close, true);

  const BoardCopy board = CopyBoard();
  DrawTextBox(p, board.text, 13, Scaled(p, 28, 422, 480, 24), 0xD9CCB0, 0, TextAlign::Near,
              fonts.text.c_str(), false);
  const bool paused = PauseHolds(state);
  // Progress counts thousandths and the division drops the remainder: 999 still reads 99%.
  if (board.busy || paused) {
    DrawTextBox(p, FormatWide(u"%d%%", board.progress / 10), 13, Scaled(p, 508, 422, 60, 24),
                0xD9CCB0, 0, TextAlign::Far, fonts.text.c_str(), false);
  }

  const RoundedRect track = RoundedRectPath(Scaled(p, 28, 452, 540, 22), 3 * s);
  canvas.FillPath(track, Brush::Solid(0xFF2E2724));
  if (board.progress > 0) {
    // The fill lies 2 logical pixels inside the track, so progress 500 gives 536 * 500 / 1000 =
    // 268.
    const float fillWidth = (540 - 4) * static_cast<float>(board.progress) / 1000;
    const RectF fill = Scaled(p, 28 + 2, 452 + 2, fillWidth, 22 - 4);
    canvas.FillPath(RoundedRectPath(fill, 2 * s),
                    Brush::Linear({0, fill.y}, 0xFFC9AD74, {0, fill.y + fill.height}, 0xFF8A7350));
  }
  canvas.DrawPath(track, Pen{0xFF5A4C40, s});

  // This locks the board again, which works only because CopyBoard has already let go of the
  // mutex.
  const PauseButton pause = PauseButtonFor(state);
  if (pause != PauseButton::Hidden) {
    DrawTextButton(p, UiAction::PauseResume, Scaled(p, 28, 484, 140, 30),
                   LocalText(pause == PauseButton::Pause ? Text::Pause : Text::Resume), false);
  }

  // A folder the launcher refuses: it offers to install itself into one of its own.
  if (board.folderRefused && !board.busy && pause == PauseButton::Hidden) {
    DrawTextButton(p, UiAction::InstallHere, Scaled(p, 28, 484, 170, 30),
                   LocalText(Text::InstallHere), true);
    DrawTextButton(p, UiAction::InstallChosen, Scaled(p, 208, 484, 170, 30),
                   LocalText(Text::ChooseFolder), false);
  }

  const RectF button = Scaled(p, 596, 418, 236, 76);
  // Registered whether or not the button is enabled: a region in the list does not mean that the
  // game may start.
  state.regions.push_back({button.x, button.y, button.width, button.height, UiAction::StartGame});
  // The same conditions as in GameReadyFor; if only one of the two is changed, this button and the
  // taskbar flash disagree.
  const bool enabled = board.succeeded && !board.busy && !state.gameStarting && !paused;
  const StartButtonLook look =
      StartButtonLookFor(enabled, state.hoverAction == UiAction::StartGame);
  const RoundedRect buttonPath = RoundedRectPath(button, 4 * s);
  canvas.FillPath(buttonPath, Brush::Linear({0, button.y}, look.top,
                                            {0, button.y + button.height}, look.bottom));
  canvas.DrawPath(buttonPath, Pen{look.border, 1.5f * s});
  DrawTextBox(p, LocalText(Text::StartGame), 21, Scaled(p, 606, 418, 216, 76), look.caption, 0,
              TextAlign::Centre, fonts.title.c_str(), true);

  if (state.panelOpen) PaintSettingsPanel(p, width, height);
  DrawFocusMark(p, state);
}
