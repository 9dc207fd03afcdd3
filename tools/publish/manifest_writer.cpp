/*
 * Builds the JSON text of a file list by appending strings in a fixed order. Text goes through
 * JsonQuote and numbers through std::to_string. Optional members bring their own leading comma, so
 * leaving one out needs no change to its neighbours. The result is the exact text that pack signs,
 * so even a changed space or a different order of members gives another digest.
 */
#include "tools/publish/manifest_writer.h"

#include <cstdio>

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  // The type must be unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be negative, pass
  // the test c < 0x20 and be escaped instead of copied.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string StringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += JsonQuote(items[i]);
  }
  return out + "]";
}

std::string PatchArray(const std::vector<PublishedPatch>& patches) {
  std::string out = "[";
  for (size_t i = 0; i < patches.size(); ++i) {
    if (i) out += ',';
    out += "{\"from\":" + JsonQuote(patches[i].from) +
           ",\"size\":" + std::to_string(patches[i].size) +
           ",\"sha256\":" + JsonQuote(patches[i].sha256) + "}";
  }
  return out + "]";
}

}  // namespace

std::string ExpiryAndKeysText(int64_t expires, const std::vector<std::string>& nextKeys) {
  std::string out;
  if (expires != 0) out += ",\"expires\":" + std::to_string(expires);
  if (!nextKeys.empty()) out += ",\"nextKeys\":" + StringArray(nextKeys);
  return out;
}

std::string ManifestBodyText(const PublishedList& list) {
  // AnnouncedBody compares the opening {"format":1 character by character, so it must stay first
  // and without spaces.
  std::string out = "{\"format\":1,\"build\":" + JsonQuote(list.build) +
                    ",\"note\":" + JsonQuote(list.note) +
                    ",\"created\":" + std::to_string(list.created) +
                    ExpiryAndKeysText(list.expires, list.nextKeys);
  if (list.releaseAt != 0) out += ",\"release_at\":" + std::to_string(list.releaseAt);
  // The pack table comes before the files, so that a reader knows every pack
  // by the time an entry names one.
  if (!list.packs.empty()) {
    out += ",\"packs\":[";
    for (size_t i = 0; i < list.packs.size(); ++i) {
      out += (i ? ",\n" : "\n") + std::string("{\"sha256\":") + JsonQuote(list.packs[i].sha256) +
             ",\"size\":" + std::to_string(list.packs[i].size) + "}";
    }
    out += "\n]";
  }
  out += ",\"files\":[";
  for (size_t i = 0; i < list.files.size(); ++i) {
    const PublishedFile& f = list.files[i];
    if (i) out += ',';
    out += "\n{\"path\":" + JsonQuote(f.path) + ",\"size\":" + std::to_string(f.size) +
           ",\"sha256\":" + JsonQuote(f.sha256);
    if (!f.chunks.empty()) out += ",\"chunks\":" + JsonQuote(f.chunks);
    if (f.compressed > 0) out += ",\"compressed\":" + std::to_string(f.compressed);
    // 0 is a valid pack number, so only a negative one means none. Pack 2, offset 4096 and length
    // 100 give ,"pack":[2,4096,100].
    if (f.pack >= 0) {
      out += ",\"pack\":[" + std::to_string(f.pack) + "," + std::to_string(f.packOffset) + "," +
             std::to_string(f.packLength) + "]";
    }
    if (!f.zchunks.empty()) out += ",\"zchunks\":" + JsonQuote(f.zchunks);
    if (!f.patches.empty()) out += ",\"patches\":" + PatchArray(f.patches);
    if (!f.zoffsets.empty()) out += ",\"zoffsets\":" + JsonQuote(f.zoffsets);
    if (!f.chunktop.empty()) out += ",\"chunktop\":" + JsonQuote(f.chunktop);
    if (f.seed) out += ",\"seed\":true";
    out += '}';
  }
  // Unlike the optional members, clean is written even when both of its lists are empty, as [].
  // The two braces close clean and then the whole list.
  out += "\n],\"clean\":{\"top\":" + StringArray(list.cleanTop) +
         ",\"dirs\":" + StringArray(list.cleanDirs) + "}}\n";
  return out;
}
