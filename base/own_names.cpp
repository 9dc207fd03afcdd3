/*
 * Classifies a path by walking one constant table in order: the first entry that Names accepts is
 * the answer, handed out as a pointer into the table. The kind found there is what SweepKeeps,
 * IsTemporary and KeptPrivate judge. Text is compared unit by unit, so a key must already be
 * lowered and use backslashes to match.
 */
#include "base/own_names.h"

namespace {

using enum NameForm;
using enum NamePlace;
using enum OwnKind;

constexpr OwnName kOwnNames[] = {
    {u"launcher.cfg", Whole, Top, Config},
    {u"launcher.log", Whole, Top, Log},
    {u"launcher.cache", Whole, Top, State},
    {u"launcher.cache.tmp", Whole, Top, StateTemporary},
    {u"launcher.created", Whole, Top, State},
    {u"launcher.created.tmp", Whole, Top, StateTemporary},
    {u"launcher.keys", Whole, Top, State},
    {u"launcher.keys.tmp", Whole, Top, StateTemporary},
    {u"launcher.channels", Whole, Top, State},
    {u"launcher.channels.tmp", Whole, Top, StateTemporary},
    {u"vorand-rights.ok", Whole, Top, State},
    {u"launcher.installed", Whole, Top, State},
    {u"launcher.installed.tmp", Whole, Top, StateTemporary},
    {u"vorand-setup", Whole, Top, SetupFolder},
    {u"launcher.preload", Whole, Top, PreloadFolder},
    {u"launcher.lock", Whole, Top, FolderLock},
    {u"kovarn.cfg.saving", Whole, Top, SettingsTemporary},
    {u"interface.cfg.saving", Whole, Top, SettingsTemporary},
    {u"locale.cfg.saving", Whole, Top, SettingsTemporary},
    {u"launcher.cfg.saving", Whole, Top, SettingsTemporary},
    {u"publishing.lock", Whole, Top, PublishingLock},
    {u"_removed_by_launcher", Whole, Top, AsideFolder},
    // "<target>.launcher-part" and "<target>.launcher-part.sha256" (and
    // ".ranges" beside a part filled in ranges); the compressed chunks of a
    // delta are received into "<target>.zchunks.launcher-part".
    {u".launcher-part", Ending, Anywhere, Part},
    {u".launcher-part.sha256", Ending, Anywhere, PartRecord},
    {u".launcher-part.ranges", Ending, Anywhere, PartRecord},
    {u"", AfterProgram, Top, Program},
    {u".new", AfterProgram, Top, ProgramNew},
    {u".old", AfterProgram, Top, ProgramOld},
};

// For AfterProgram the exact length makes the prefix and the ending meet without gap or overlap.
// With programKey "game.exe", the key "game.exe.new" has 8 + 4 units and matches ".new", while
// "game.exe.1.new" is too long.
bool Names(const OwnName& own, std::u16string_view key, std::u16string_view programKey) {
  const bool top = key.find(u'\\') == std::u16string_view::npos;
  if (own.place == Top && !top) return false;
  switch (own.form) {
    case Whole:
      // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole key is
      // compared.
      return key.substr(key.rfind(u'\\') + 1) == own.text;
    case Ending:
      // The strict comparison refuses a key that is nothing but the ending.
      return key.size() > own.text.size() && key.ends_with(own.text);
    case AfterProgram:
      return !programKey.empty() && key.size() == programKey.size() + own.text.size() &&
             key.starts_with(programKey) && key.ends_with(own.text);
  }
  return false;
}

}  // namespace

std::span<const OwnName> OwnNames() { return kOwnNames; }

const OwnName* OwnNameOf(std::u16string_view key, std::u16string_view programKey) {
  for (const OwnName& own : kOwnNames) {
    if (Names(own, key, programKey)) return &own;
  }
  return nullptr;
}

bool HoldsPartEnding(std::u16string_view name) {
  for (const OwnName& own : kOwnNames) {
    // Checking Part alone is enough, because the record endings contain the part's ending as their
    // beginning.
    if (own.kind == Part && name.find(own.text) != std::u16string_view::npos) return true;
  }
  return false;
}

// Lists the exceptions, so a newly added kind is kept by default; IsTemporary and KeptPrivate list
// their members, so there a new kind gives false until it is added.
bool SweepKeeps(OwnKind kind) {
  return kind != SettingsTemporary && kind != PublishingLock && kind != AsideFolder &&
         kind != SetupFolder;
}

bool IsTemporary(OwnKind kind) {
  return kind == ProgramNew || kind == StateTemporary || kind == Part || kind == PartRecord ||
         kind == SettingsTemporary;
}

bool KeptPrivate(OwnKind kind) {
  return kind == State || kind == FolderLock || kind == StateTemporary || kind == Part ||
         kind == PartRecord;
}
