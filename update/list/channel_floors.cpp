/*
 * Keeps a game folder from going back to an older file list on a channel it has already run with.
 * launcher.channels stores the channel in use and, per channel, the creation number of the last
 * accepted list as its floor. AcceptChannelListCreated reads the file, compares the new list with
 * the floor that applies and saves the file when something changed. ReadChannelFloors reports
 * trouble through flags instead of failing, and the caller decides from these whether to refuse
 * the list or to start the file anew.
 */
#include "update/list/channel_floors.h"

#include <string_view>

#include "base/game_links.h"
#include "base/log.h"
#include "base/replace_file.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "update/list/rollback_guard.h"
#include "update/run/launcher_config.h"

namespace {

constexpr size_t kMostBytes = 64 * 1024;

bool ParseCreated(std::string_view text, int64_t* out) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // 18 digits at most keep the sum below 10^18, well inside int64_t, so neither the loop nor the
  // negation can overflow. A lone "-" is refused as empty.
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = negative ? -value : value;
  return true;
}

// One line of the file into floors; false when it is none of its forms.
bool ParseLine(std::string_view line, ChannelFloors* floors) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return true;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view word = line.substr(0, space);
  std::string_view rest = line.substr(space + 1);
  if (word == "in-use") {
    const std::u16string name = Utf8ToWide(rest);
    // A second in-use line makes the file garbled, since nothing tells which of the two would
    // hold.
    if (!IsChannelName(name) || !floors->inUse.empty()) return false;
    floors->inUse = name;
    return true;
  }
  if (word != "floor") return false;
  // "floor beta 1200" splits into the name "beta" and 1200; a further field would stay in the
  // number's text and be refused there.
  const size_t second = rest.find(' ');
  if (second == std::string_view::npos) return false;
  const std::u16string name = Utf8ToWide(rest.substr(0, second));
  int64_t created = 0;
  if (!IsChannelName(name) || !ParseCreated(rest.substr(second + 1), &created)) return false;
  // When a channel is listed twice, the later line wins.
  floors->floors[name] = created;
  return true;
}

void ParseFloors(std::string_view text, ChannelFloors* floors) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // All or nothing: one bad line drops the floors already read, so a half-read file never passes
    // for a complete one.
    if (!ParseLine(line, floors)) {
      *floors = ChannelFloors();
      floors->garbled = true;
      return;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// known tells a channel without a floor from one whose floor is 0; callers compare only when it is
// set.
int64_t FloorOf(const ChannelFloors& floors, const std::u16string& channel, bool* known) {
  const auto found = floors.floors.find(channel);
  *known = found != floors.floors.end();
  return *known ? found->second : 0;
}

}  // namespace

std::u16string ChannelFloorsFilePath() { return GameFolder + u"launcher.channels"; }

ChannelFloors ReadChannelFloors() {
  ChannelFloors floors;
  const std::u16string path = ChannelFloorsFilePath();
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return floors;
  if (attributes.directory) {
    floors.unreadable = true;
    return floors;
  }
  if (attributes.link || attributes.special || attributes.links > 1) {
    floors.garbled = floors.notOwn = true;
    return floors;
  }
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(path, plat::OpenMode::ReadShared) || !file.Facts(&facts)) {
    // A file that vanished since the query above counts as missing, which sets no flag; one still
    // there but closed to us is unreadable.
    floors.unreadable = plat::Exists(path);
    return floors;
  }
  // Asked again of the open file, since the name may have come to stand for another file after the
  // query.
  if (!IsOwnPlainFile(facts)) {
    floors.garbled = floors.notOwn = true;
    return floors;
  }
  // The one byte beyond the limit reveals a file that is too long: 65536 bytes are parsed, 65537
  // are garbled. The loop stops at a full buffer, where a further read would ask for 0 bytes.
  std::string text(kMostBytes + 1, '\0');
  size_t length = 0;
  for (;;) {
    const int64_t got = file.Read(text.data() + length, text.size() - length);
    if (got <= 0) break;
    length += static_cast<size_t>(got);
    if (length == text.size()) break;
  }
  if (length > kMostBytes) {
    floors.garbled = true;
    return floors;
  }
  text.resize(length);
  ParseFloors(text, &floors);
  return floors;
}

bool SaveChannelFloors(const ChannelFloors& floors) {
  // Writes the same line forms that ParseLine accepts; the two have to change together.
  std::string content;
  if (!floors.inUse.empty()) content += "in-use " + WideToUtf8(floors.inUse) + "\n";
  for (const auto& [name, created] : floors.floors)
    content += "floor " + WideToUtf8(name) + " " + std::to_string(created) + "\n";
  return ReplaceThroughTemporary(ChannelFloorsFilePath(), [&](plat::File& file) {
    size_t count = 0;
    return file.Write(content.data(), content.size(), &count);
  }, FileReaders::Administrators);
}

bool AcceptChannelListCreated(const std::u16string& channel, int64_t created, bool rightsHeld) {
  ChannelFloors floors = ReadChannelFloors();
  // A file that is not the launcher's own refuses the list only while the rights are held.
  // Otherwise it is handled as garbled: no floor is known from it, and it is replaced.
  if (floors.unreadable || (floors.notOwn && rightsHeld)) {
    LogWrite(u"launcher.channels is there but can't be read as the launcher's own file: the file "
             u"list (created %lld) is refused for this run",
             created);
    return false;
  }
  if (floors.garbled)
    LogWrite(u"launcher.channels holds no channel floors: it is written anew");
  bool known = false;
  if (channel.empty()) {
    // Back on the main list after a channel: not to a list older than the
    // one installed from that channel.
    const int64_t installed = floors.inUse.empty() ? 0 : FloorOf(floors, floors.inUse, &known);
    // With channel beta in use at floor 1200, a main list created 1100 is refused and one created
    // 1200 goes on to the next test.
    if (known && created < installed) {
      LogWrite(u"file list created %lld of the main channel is older than the one installed from "
               u"channel %s (created %lld, launcher.channels): refused, the game stays on the "
               u"installed build",
               created, floors.inUse, installed);
      return false;
    }
    // The main list's own check comes second, so a list refused above never reaches it.
    if (!AcceptListCreated(created, rightsHeld)) return false;
    if (floors.inUse.empty() && !floors.garbled) return true;
    if (!floors.inUse.empty())
      LogWrite(u"back on the main channel from channel %s: file list created %lld", floors.inUse,
               created);
    // Only the channel in use is cleared. Its floor stays, so a later return to that channel is
    // still measured against it.
    floors.inUse.clear();
  } else {
    const int64_t floor = FloorOf(floors, channel, &known);
    if (known && created < floor) {
      LogWrite(u"file list created %lld of channel %s is older than the one this game folder ran "
               u"with on that channel (created %lld, launcher.channels): refused",
               created, channel, floor);
      return false;
    }
    // Nothing would change in the file, so it is not written. For a floor of 1200, 1100 was
    // refused above, 1200 ends here if the channel is in use, and 1300 becomes the new floor
    // below.
    if (known && created == floor && floors.inUse == channel && !floors.garbled) return true;
    // A channel without a floor takes its first list whatever the number, and that number becomes
    // the floor.
    floors.floors[channel] = created;
    floors.inUse = channel;
  }
  // A failed save does not refuse the list; the file then keeps its earlier floors for the next
  // run.
  if (!SaveChannelFloors(floors)) LogWrite(u"could not write launcher.channels");
  return true;
}
