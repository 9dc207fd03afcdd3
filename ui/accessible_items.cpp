/*
 * Turns the window's state and the last paint's hit regions into a flat list of items for a screen
 * reader, then compares two such lists to find what to announce. The status board is read once
 * under its lock; controls are looked up in a fixed table, given bounds by FocusBounds and left
 * out when no region is registered for them. The comparison pairs items by index, so it relies on
 * the list being built in a fixed order.
 */
#include "ui/accessible_items.h"

#include <mutex>

#include "base/format.h"
#include "base/messages.h"
#include "core/status_board.h"
#include "settings/game_settings.h"
#include "ui/keyboard_focus.h"
#include "ui/pause_control.h"
#include "ui/settings_panel.h"

namespace {

struct Control {
  int32_t action;
  TextId name;
  AccessibleRole role;
};

// A selector appears once, under its left arrow's action, which is also the action FocusOrder
// returns for it; an action without a row here gets no item.
constexpr Control kControls[] = {
    {UiAction::Website, Text::Website, AccessibleRole::PushButton},
    {UiAction::OpenSettings, Text::Settings, AccessibleRole::PushButton},
    {UiAction::Minimise, Text::Minimise, AccessibleRole::PushButton},
    {UiAction::Close, Text::Close, AccessibleRole::PushButton},
    {UiAction::StartGame, Text::StartGame, AccessibleRole::PushButton},
    {UiAction::PauseResume, Text::Pause, AccessibleRole::PushButton},  // Resume while paused
    {UiAction::InstallHere, Text::InstallHere, AccessibleRole::PushButton},
    {UiAction::InstallChosen, Text::ChooseFolder, AccessibleRole::PushButton},
    {UiAction::ResolutionPrev, Text::Resolution, AccessibleRole::SpinButton},
    {UiAction::ModePrev, Text::Mode, AccessibleRole::SpinButton},
    {UiAction::SoftwareCursor, Text::SoftwareCursor, AccessibleRole::CheckBox},
    {UiAction::ShadowsPrev, Text::Shadows, AccessibleRole::SpinButton},
    {UiAction::ViewDistancePrev, Text::ViewDistance, AccessibleRole::SpinButton},
    {UiAction::MusicSlider, Text::Music, AccessibleRole::Slider},
    {UiAction::EffectsSlider, Text::Effects, AccessibleRole::Slider},
    {UiAction::RatePrev, Text::SpeedLimit, AccessibleRole::SpinButton},
    {UiAction::LanguagePrev, Text::GameLanguage, AccessibleRole::SpinButton},
    {UiAction::FontSizePrev, Text::FontSize, AccessibleRole::SpinButton},
    {UiAction::RepairFiles, Text::RepairFiles, AccessibleRole::PushButton},
    {UiAction::Cancel, Text::Cancel, AccessibleRole::PushButton},
    {UiAction::Save, Text::Save, AccessibleRole::PushButton},
};

const Control* ControlFor(int32_t action) {
  for (const Control& c : kControls)
    if (c.action == action) return &c;
  return nullptr;
}

// Moving the focus from item 2 to item 3 makes both differ here, so both land in states while
// focus is set to 3.
bool SameStates(const AccessibleItem& a, const AccessibleItem& b) {
  return a.focused == b.focused && a.disabled == b.disabled && a.checked == b.checked;
}

}  // namespace

std::vector<AccessibleItem> AccessibleItems(const WindowState& state, float scale) {
  std::u16string status;
  int32_t progress = 0;
  bool startable = false, busy = false;
  {
    // Text, progress and flags are copied together so that they belong to the same moment, and the
    // lock is released before anything else is called.
    std::lock_guard<std::mutex> guard(Board.lock);
    status = Board.StatusText;
    progress = Board.Progress;
    busy = Board.RunBusy;
    startable = Board.RunSucceeded && !Board.RunBusy;
  }
  startable = startable && !state.gameStarting && !PauseHolds(state);
  const bool resumes = PauseButtonFor(state) == PauseButton::Resume;

  std::vector<AccessibleItem> items;
  auto addControl = [&](int32_t action) {
    const Control* control = ControlFor(action);
    // Both arrows of a selector are joined into these bounds; zero width means the last paint
    // registered no region for the control.
    const RectF bounds = FocusBounds(state.regions, action);
    if (!control || bounds.width <= 0) return;  // not on show
    AccessibleItem item;
    item.action = action;
    item.role = control->role;
    const bool readsResume = action == UiAction::PauseResume && resumes;
    item.name = LocalText(readsResume ? Text::Resume : control->name);
    item.value = PanelValueText(action);
    item.bounds = bounds;
    item.focusable = true;
    item.focused = state.focusAction == action;
    item.disabled = action == UiAction::StartGame && !startable;
    item.checked = action == UiAction::SoftwareCursor && Settings.softwareCursor;
    items.push_back(std::move(item));
  };
  auto addText = [&](AccessibleRole role, std::u16string name, std::u16string value,
                     RectF bounds, bool live) {
    AccessibleItem item;
    item.role = role;
    item.name = std::move(name);
    item.value = std::move(value);
    item.bounds = bounds;
    item.live = live;
    items.push_back(std::move(item));
  };
  const float s = scale;

  for (int32_t action : {UiAction::Website, UiAction::OpenSettings, UiAction::Minimise,
                         UiAction::Close}) {
    // The gear may still have a region under the open panel, so it is left out here explicitly,
    // just as HitTest passes over it.
    if (!(state.panelOpen && action == UiAction::OpenSettings)) addControl(action);
  }
  if (state.panelOpen) {
    for (const FocusControl& c : FocusOrder(state.regions, true)) addControl(c.action);
  }
  // The status line's text is its name, as a static text's; its changes are announced.
  addText(AccessibleRole::StaticText, status, {}, RectF{28 * s, 422 * s, 480 * s, 24 * s}, true);
  // Progress counts in tenths of a percent: 455 reads as 45%, cut and not rounded. At 0 the value
  // stays empty unless a run is busy, when it reads 0%.
  addText(AccessibleRole::ProgressBar, LocalText(Text::Progress),
          busy || progress > 0 ? FormatWide(u"%d%%", progress / 10) : std::u16string(),
          RectF{28 * s, 452 * s, 540 * s, 22 * s}, false);
  if (!state.panelOpen) {
    addControl(UiAction::PauseResume);
    addControl(UiAction::InstallHere);
    addControl(UiAction::InstallChosen);
    addControl(UiAction::StartGame);
  }
  return items;
}

AccessibleChanges CompareAccessibleItems(const std::vector<AccessibleItem>& before,
                                         const std::vector<AccessibleItem>& after) {
  AccessibleChanges changes;
  // Equal sizes make before[i] valid in the loop, and the role is compared too because both texts
  // have action 0.
  bool sameShape = before.size() == after.size();
  for (size_t i = 0; sameShape && i < after.size(); ++i)
    sameShape = before[i].action == after[i].action && before[i].role == after[i].role;
  changes.reordered = !sameShape;
  for (size_t i = 0; i < after.size(); ++i) {
    // In a list of another shape an index no longer means the same item, so a focused item counts
    // as newly focused.
    const bool hadFocus = sameShape && before[i].focused;
    if (after[i].focused && !hadFocus) changes.focus = static_cast<int>(i);
    if (!sameShape) continue;
    if (before[i].name != after[i].name) changes.names.push_back(i);
    if (before[i].value != after[i].value) changes.values.push_back(i);
    if (!SameStates(before[i], after[i])) changes.states.push_back(i);
  }
  if (!sameShape) {
    // A new screen and a new status at once (the panel closed by Save): the
    // live line is still announced.
    const AccessibleItem* oldLive = nullptr;
    // With an empty before list there is no old live line, so the first status is announced.
    for (const AccessibleItem& item : before)
      if (item.live) oldLive = &item;
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i].live && (!oldLive || oldLive->name != after[i].name)) changes.names.push_back(i);
  }
  return changes;
}
