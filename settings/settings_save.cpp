#include "settings/settings_save.h"

#include <atomic>

#include "base/log.h"
#include "base/long_job.h"
#include "core/status_board.h"
#include "settings/game_settings.h"
#include "settings/launcher_rate.h"

namespace {

LongJob SaveJob;  // begun, taken and waited for by the window thread only
std::atomic<bool> Running{false};
bool Saved = false;  // written by the job before it is done

}  // namespace

bool BeginSettingsSave() {
  if (SaveJob.Begun()) return false;
  Running = true;
  const bool rateChanged = Settings.maxRateKiB != Settings.maxRateAsRead;
  const bool begun = SaveJob.Begin([copy = Settings, rateChanged] {
    bool saved = SaveGameSettings(copy);
    // launcher.cfg is the operator's: its line is written only for a change.
    if (rateChanged) saved = SaveLauncherMaxRate(copy.maxRateKiB) && saved;
    Saved = saved;
    Running = false;
  });
  if (!begun) {
    Running = false;
    LogWrite(u"the settings could not be saved: the system gave no thread for the save");
  }
  // The running update takes the new limit at once, whatever the file's fate.
  if (begun && rateChanged) {
    ChosenMaxRateKiB = Settings.maxRateKiB;
    Settings.maxRateAsRead = Settings.maxRateKiB;
  }
  return begun;
}

SettingsSaveOutcome TakeSettingsSave() {
  if (!SaveJob.Begun()) return SettingsSaveOutcome::NotSaved;
  if (!SaveJob.Done()) return SettingsSaveOutcome::Running;
  SaveJob.Wait();
  return Saved ? SettingsSaveOutcome::Saved : SettingsSaveOutcome::NotSaved;
}

bool SettingsSaveRunning() { return Running.load(); }

void WaitForSettingsSave() { SaveJob.Wait(); }
