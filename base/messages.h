// Every text the player sees (and hears from a screen reader): 78 rows in the 15 languages of the game client.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

using TextId = int;

namespace Text {
constexpr TextId StartGame = 0, Settings = 1, Display = 2, Resolution = 3, Mode = 4,
                 Windowed = 5, Fullscreen = 6, SoftwareCursor = 7, Graphics = 8, Shadows = 9,
                 ShadowOff = 10,  // + shadow level 0..5
    ViewDistance = 16,            // + 1..3 gives Near, Medium, Far
    Sound = 20, Music = 21, Effects = 22, Interface = 23, GameLanguage = 24, FontSize = 25,
                 FontNormal = 26, FontLarge = 27, RepairFiles = 28, Build = 29, Cancel = 30,
                 Save = 31, Starting = 32, Connecting = 33, UpdatingLauncher = 34, GameOpen = 35,
                 CheckingFiles = 36, Downloading = 37, UpToDate = 38, FilesUpdated = 39,
                 UnknownMoved = 40, ServerUnreachable = 41, ServerUnreachableNoGame = 42,
                 UpdateFailed = 43, BadUpdateAddress = 44, SettingsSaved = 45,
                 SettingsNotSaved = 46, NeedsAdmin = 47, CouldNotStart = 48,
                 ServerBusyTryAgain = 49, MaintenanceUntil = 50, MaintenanceSoon = 51,
                 // The names a screen reader gives the controls that show no text.
                 Website = 52, Minimise = 53, Close = 54, Status = 55, Progress = 56,
                 // Told while the update runs.
                 NotEnoughSpace = 57,
                 // The default actions a screen reader offers: a button's, a check box's.
                 Press = 58, Check = 59, Uncheck = 60,
                 // The run refuses to take its folder over.
                 GameFolderRefused = 61,
                 // The main screen's pause and resume, and the status while paused.
                 Pause = 62, Resume = 63, UpdatePaused = 64,
                 // The settings panel's download limit: its label and its "none".
                 SpeedLimit = 65, SpeedLimitOff = 66,
                 // The download's time left, and the check's files.
                 DownloadingTimeLeft = 67, HoursMinutesLeft = 68, HoursLeft = 69,
                 MinutesLeft = 70, SecondsLeft = 71, CheckingFilesCount = 72,
                 // The room on the drive before the download.
                 DownloadingRoom = 73, FreeMoreSpace = 74,
                 // A folder it refuses: the launcher offers to install itself elsewhere.
                 InstallHere = 75, ChooseFolder = 76, InstallFailed = 77;
}  // namespace Text

constexpr int kMessageRows = 78;
constexpr int kLanguageCount = 15;

// Row r, column c is element kLanguageCount * r + c; column 0 is English.
extern const char16_t* const MessageTable[kMessageRows * kLanguageCount];

struct LanguageEntry {
  const char16_t* code;  // the game client's code ("gr", "cz" and "dk" are not ISO codes)
  const char16_t* name;  // shown as it is
};
extern const LanguageEntry LanguageTable[kLanguageCount];

// Index of the current column; every value ever stored is a valid index.
extern std::atomic<int32_t> UiLanguage;

// The row in the current language, or in English where that cell is empty.
// Never null for a row 0..77.
const char16_t* LocalText(TextId id);

// LocalText's lookup on any table laid out like MessageTable (kMessageRows x
// kLanguageCount): the cell of row id and column language, or the row's English
// cell where that one is null or empty. A language outside 0..14 reads English;
// an id outside 0..74 gives "". Never null.
const char16_t* TextFromTable(const char16_t* const* table, int32_t language, TextId id);

// The LanguageTable index whose code equals the code exactly, or 0 (English).
int32_t LanguageIndexForCode(std::u16string_view code);
