// The game client's configuration files: kovarn.cfg, interface.cfg, locale.cfg
// and the locale_<code>.cfg files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ConfigEntry {
  std::string key;    // at most 255 bytes, no blanks
  std::string value;  // at most 255 bytes, no blanks
};
using ConfigEntries = std::vector<ConfigEntry>;

struct GameSettings {
  std::vector<std::pair<int32_t, int32_t>> resolutions;  // sorted, no duplicates
  int32_t resolutionIndex = 0;
  bool windowed = false;
  bool softwareCursor = false;
  int32_t shadowLevel = 3;    // 0..5
  int32_t viewDistance = 3;   // 1..3
  int32_t musicVolume = 50;   // 0..100
  int32_t effectsVolume = 4;  // 0..5
  int32_t largeFont = 0;      // 0 or 1
  std::vector<int32_t> languages;  // LanguageTable indices with a locale_ file
  int32_t languageIndex = 0;
  // The speed limit in KiB/s (0: none): as launcher.cfg had it when the panel
  // opened, and as the panel shows it now. Only a change is saved.
  int64_t maxRateAsRead = 0;
  int64_t maxRateKiB = 0;
};

// The one record the settings panel edits (window thread only).
extern GameSettings Settings;

constexpr int32_t FontSizes[2] = {16, 17};

// The first two words of every line of kovarn.cfg that has a word, in file
// order; empty when the file does not open.
ConfigEntries ReadGameConfig();
// The value of the first entry whose key matches regardless of ASCII case, or
// the default.
std::string ConfigLookup(const ConfigEntries& entries, const std::string& key,
                         const std::string& defaultValue);
// Replaces the value of the first matching entry (its key and place stay), or
// appends the key as given.
void ConfigSet(ConfigEntries& entries, const std::string& key, const std::string& value);

// Third word of locale.cfg, or "en".
std::u16string ReadGameLanguage();
// UiLanguage from the game's language.
void SyncUiLanguage();

struct DisplayModeSource;

// Fills Settings from the configuration files and the display's modes.
void LoadGameSettings();
void LoadGameSettings(const DisplayModeSource& displays);
// Writes kovarn.cfg, interface.cfg and, for a new language, locale.cfg (a copy
// of its locale_<code>.cfg), each through a file beside it that is flushed to
// the disk and then replaces the old one in one step. False when kovarn.cfg
// cannot be written; the old file then stays as it was. A file another
// program holds is waited for (base/held_file_retry), also after the window
// closed: the window saves through settings_save.h, off its own thread.
bool SaveGameSettings();
// The same for the given values, on any thread (it reads the files and the
// values given, never Settings).
bool SaveGameSettings(const GameSettings& values);
