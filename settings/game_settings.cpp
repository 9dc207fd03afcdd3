#include "settings/game_settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/game_links.h"
#include "base/held_file_retry.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/replace_file.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "settings/display_modes.h"
#include "settings/launcher_rate.h"

GameSettings Settings;

namespace {

// Where a save writes a config file before moving it over the old one (the
// names of base/own_names).
constexpr char16_t kSavingSuffix[] = u".saving";

constexpr const char* kFixedLines[] = {
    "BPP 32",      "FREQUENCY 60",           "OBJECT_CULLING 1",       "GAMMA 3",
    "IS_SAVE_ID 0", "SAVE_ID 0",              "PRE_LOADING_DELAY_TIME 20",
    "DECOMPRESSED_TEXTURE 0", "USE_DEFAULT_IME 0", "SOFTWARE_TILING 0"};

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The leading decimal integer of the text, 0 when it does not begin with one;
// numbers beyond 32 bits stop at the nearest end of the range.
int32_t LeadingInt(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The leading decimal number of the text (digits with an optional sign, point
// and exponent), 0 when it does not begin with one. strtod alone would also
// read "inf", "nan" and hexadecimal numbers such as "0x1".
double LeadingDecimal(const std::string& text) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  const size_t start = at;
  auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (text[at] == '+' || text[at] == '-') ++at;
  size_t count = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    count += digits();
  }
  if (count == 0) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    const size_t mantissaEnd = at;
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) at = mantissaEnd;
  }
  return std::strtod(text.substr(start, at - start).c_str(), nullptr);
}

int32_t Limit(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

std::u16string FolderFile(const char16_t* name) { return GameFolder + name; }

std::u16string LocaleFile(const char16_t* code) {
  return GameFolder + u"locale_" + code + u".cfg";
}

int32_t ReadFontSize() {
  int32_t size = 12;
  std::FILE* file = plat::OpenStream(FolderFile(u"interface.cfg"), "rb");
  if (!file) return size;
  char word[64];
  int number = 0;
  while (std::fscanf(file, "%63s %d", word, &number) == 2) {
    if (std::strcmp(word, "FONT_SIZE") == 0) {
      size = number;
      break;
    }
  }
  std::fclose(file);
  return size;
}

// Runs a write that replaces one of the game's config files, which the player
// may have marked read-only: the mark comes off for the write and goes back on
// afterwards, whether the write worked or not. A program holding the file (a
// scanner, an editor) is waited for as by every save; the window runs the
// save on a job of its own (settings_save.h), and a save begun is finished
// through a close of the window, so that the mark is always put back.
bool WriteKeepingReadOnly(const std::u16string& target, const std::function<bool()>& write) {
  plat::FileAttributes attributes;
  const bool readOnly =
      plat::QueryAttributes(target, &attributes) && !attributes.link && attributes.readOnly;
  if (readOnly) plat::SetNormalAttributes(target);
  HeldRetryLimits limits;
  limits.endsOnQuit = false;
  const bool written = RetryWhileHeld(target, write, limits);
  if (readOnly) plat::SetReadOnlyAttribute(target);
  return written;
}

// Writes bytes to a file beside target (its name + ".saving"), flushes it to
// the disk and moves it over target in one step, so that a crash, a power
// loss or a full disk during the save never leaves the game with half a file.
// False when the file cannot be written or moved; the old one then stays.
bool SaveThroughTemporary(const std::u16string& target, const std::string& bytes) {
  const std::u16string saving = target + kSavingSuffix;
  const bool written = WriteFlushedTemporary(saving, [&](plat::File& file) {
    size_t count = 0;
    return file.Write(bytes.data(), bytes.size(), &count);
  });
  if (!written) return false;
  if (WriteKeepingReadOnly(target, [&] {
        return plat::MoveFileReplaceWriteThrough(saving, target);
      })) {
    return true;
  }
  plat::DeleteFile(saving);
  return false;
}

// kovarn.cfg's text: one line a key, the key in a field of 24 characters.
std::string GameConfigText(const ConfigEntries& entries) {
  std::string text;
  for (const ConfigEntry& entry : entries) {
    text += entry.key;
    // A key that fills its 24-character field gets one blank before its value,
    // which would otherwise be read back as part of the key and lost.
    text.append(entry.key.size() < 24 ? 24 - entry.key.size() : 1, ' ');
    text += entry.value;
    text += '\n';
  }
  return text;
}

// The bytes of a locale_<code>.cfg, which a save puts in locale.cfg; false
// when it cannot be read.
bool ReadLocaleFile(const std::u16string& path, std::string* bytes) {
  plat::File file;
  if (!file.Open(path, plat::OpenMode::ReadShared)) return false;
  char block[4096];
  for (;;) {
    const int64_t got = file.Read(block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(block, static_cast<size_t>(got));
  }
}

}  // namespace

ConfigEntries ReadGameConfig() {
  ConfigEntries entries;
  if (IsLink(FolderFile(u"kovarn.cfg"))) return entries;
  std::FILE* file = plat::OpenStream(FolderFile(u"kovarn.cfg"), "rb");
  if (!file) return entries;
  // A hard link is read no more than a link: its bytes may be a file's outside.
  plat::OpenFileFacts facts;
  if (!plat::StreamFacts(file, &facts) || facts.links > 1) {
    std::fclose(file);
    return entries;
  }
  char line[512];
  char key[256];
  char value[256];
  while (std::fgets(line, sizeof line, file)) {
    key[0] = value[0] = '\0';
    if (std::sscanf(line, " %255s %255s", key, value) >= 1) entries.push_back({key, value});
  }
  std::fclose(file);
  return entries;
}

std::string ConfigLookup(const ConfigEntries& entries, const std::string& key,
                         const std::string& defaultValue) {
  for (const ConfigEntry& entry : entries)
    if (EqualsIgnoringAsciiCase(entry.key, key)) return entry.value;
  return defaultValue;
}

void ConfigSet(ConfigEntries& entries, const std::string& key, const std::string& value) {
  for (ConfigEntry& entry : entries) {
    if (EqualsIgnoringAsciiCase(entry.key, key)) {
      entry.value = value;
      return;
    }
  }
  entries.push_back({key, value});
}

std::u16string ReadGameLanguage() {
  std::FILE* file = plat::OpenStream(FolderFile(u"locale.cfg"), "rb");
  if (!file) return u"en";
  char first[64], second[64], third[64];
  const int words = std::fscanf(file, "%63s %63s %63s", first, second, third);
  std::fclose(file);
  if (words != 3) return u"en";
  return Utf8ToWide(third);
}

void SyncUiLanguage() { UiLanguage.store(LanguageIndexForCode(ReadGameLanguage())); }

void LoadGameSettings(const DisplayModeSource& displays) {
  GameSettings& s = Settings;
  const ConfigEntries entries = ReadGameConfig();
  const auto [defaultWidth, defaultHeight] = DefaultResolution(displays);
  const int32_t width = LeadingInt(ConfigLookup(entries, "WIDTH", Decimal(defaultWidth)));
  const int32_t height = LeadingInt(ConfigLookup(entries, "HEIGHT", Decimal(defaultHeight)));
  s.windowed = LeadingInt(ConfigLookup(entries, "WINDOWED", "0")) == 1;
  s.softwareCursor = LeadingInt(ConfigLookup(entries, "SOFTWARE_CURSOR", "0")) != 0;
  s.shadowLevel = Limit(LeadingInt(ConfigLookup(entries, "SHADOW_LEVEL", "3")), 0, 5);
  s.viewDistance = Limit(LeadingInt(ConfigLookup(entries, "VISIBILITY", "3")), 1, 3);

  double music = LeadingDecimal(ConfigLookup(entries, "MUSIC_VOLUME", "0.5"));
  if (!(music > 0)) music = 0;
  if (music > 1) music = 1;
  s.musicVolume = static_cast<int32_t>(music * 100 + 0.5);

  s.effectsVolume = Limit(LeadingInt(ConfigLookup(entries, "VOICE_VOLUME", "4")), 0, 5);
  s.largeFont = ReadFontSize() >= 17 ? 1 : 0;
  s.maxRateAsRead = s.maxRateKiB = ReadLauncherMaxRate();
  ListDisplayModes(displays, width, height, &s.resolutions, &s.resolutionIndex);

  s.languages.clear();
  s.languageIndex = 0;
  const std::u16string current = ReadGameLanguage();
  plat::FileAttributes attributes;
  for (int32_t i = 0; i < kLanguageCount; ++i) {
    if (!plat::QueryAttributes(LocaleFile(LanguageTable[i].code), &attributes)) continue;
    if (current == LanguageTable[i].code)
      s.languageIndex = static_cast<int32_t>(s.languages.size());
    s.languages.push_back(i);
  }
}

void LoadGameSettings() { LoadGameSettings(SystemDisplayModes()); }

bool SaveGameSettings() { return SaveGameSettings(Settings); }

bool SaveGameSettings(const GameSettings& s) {
  ConfigEntries entries = ReadGameConfig();
  if (entries.empty()) {
    for (const char* line : kFixedLines) {
      const char* space = std::strchr(line, ' ');
      entries.push_back({std::string(line, space), std::string(space + 1)});
    }
  }

  // Without a loaded list (or with an index moved off it) the file's own
  // resolution is kept rather than reading past the list.
  const bool haveResolution =
      s.resolutionIndex >= 0 && static_cast<size_t>(s.resolutionIndex) < s.resolutions.size();
  if (haveResolution) {
    ConfigSet(entries, "WIDTH", Decimal(s.resolutions[s.resolutionIndex].first));
    ConfigSet(entries, "HEIGHT", Decimal(s.resolutions[s.resolutionIndex].second));
  }
  ConfigSet(entries, "WINDOWED", s.windowed ? "1" : "0");
  ConfigSet(entries, "SOFTWARE_CURSOR", s.softwareCursor ? "1" : "0");
  ConfigSet(entries, "SHADOW_LEVEL", Decimal(s.shadowLevel));
  ConfigSet(entries, "VISIBILITY", Decimal(s.viewDistance));
  char volume[64];
  std::snprintf(volume, sizeof volume, "%.3f", s.musicVolume / 100.0);
  ConfigSet(entries, "MUSIC_VOLUME", volume);
  ConfigSet(entries, "VOICE_VOLUME", Decimal(s.effectsVolume));

  if (!SaveThroughTemporary(FolderFile(u"kovarn.cfg"), GameConfigText(entries))) return false;

  const int32_t fontSize = FontSizes[s.largeFont == 1 ? 1 : 0];
  SaveThroughTemporary(FolderFile(u"interface.cfg"), "FONT_SIZE " + Decimal(fontSize) + "\n");

  std::u16string chosen = u"-";
  if (s.languageIndex >= 0 && static_cast<size_t>(s.languageIndex) < s.languages.size()) {
    const int32_t table = s.languages[s.languageIndex];
    if (table >= 0 && table < kLanguageCount) {
      chosen = LanguageTable[table].code;
      std::string locale;
      if (chosen != ReadGameLanguage() && ReadLocaleFile(LocaleFile(LanguageTable[table].code), &locale))
        SaveThroughTemporary(FolderFile(u"locale.cfg"), locale);
    }
  }

  const int32_t width = LeadingInt(ConfigLookup(entries, "WIDTH", "0"));
  const int32_t height = LeadingInt(ConfigLookup(entries, "HEIGHT", "0"));
  LogWrite(u"settings saved: %dx%d %s, shadows %d, distance %d, music %d%%, effects %d, font %d, "
           u"language %s",
           width, height, s.windowed ? u"windowed" : u"fullscreen", s.shadowLevel,
           s.viewDistance, s.musicVolume, s.effectsVolume, fontSize, chosen);
  return true;
}
