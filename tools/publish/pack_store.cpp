/*
 * Builds and checks pack objects. SplitIntoPacks groups contents by raw size, EncodeMember turns
 * each into a zlib stream of its own, and StoreEncodedPack joins the streams and stores them under
 * the digest of the whole. CheckPack goes the other way, from the stored file back to each
 * member's content. CheckMemberBytes serves both directions, so a reused compressed object has to
 * pass the same test as a stored member. Functions that can fail return an empty string on success
 * and the reason otherwise.
 */
#include "tools/publish/pack_store.h"

#include <zlib.h>

#include "base/counted.h"
#include "base/text.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/key_file.h"

namespace {

constexpr char16_t kTemporaryEnding[] = u".publish-tmp";
constexpr int kLevel = 6;

std::string Sha256Hex(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

// Whole numbers avoid rounding. If the least saving were 10 percent, 1000 raw bytes would have to
// shrink to 900 or fewer: 900 * 100 <= 1000 * 90.
bool Saves(size_t compressed, int64_t raw) {
  return static_cast<int64_t>(compressed) * 100 <= raw * (100 - kLeastSavingPercent);
}

std::string Deflated(const std::string& raw, int level) {
  // compressBound gives the worst case, so the output always has room; compress2 then sets room to
  // the length really used.
  uLongf room = compressBound(static_cast<uLong>(raw.size()));
  std::string out(room, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &room,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                level) != Z_OK) {
    // Empty can stand for failure because even an empty input gives a zlib stream of some bytes.
    return std::string();
  }
  out.resize(room);
  return out;
}

}  // namespace

std::vector<std::vector<size_t>> SplitIntoPacks(const std::vector<int64_t>& sizes,
                                                int64_t target) {
  std::vector<std::vector<size_t>> packs;
  // Starting as if a pack were full makes the first content open one, so packs.back() always
  // exists. With target 4, sizes 3, 2, 4 give {0, 1} and {2}: a pack may pass the target by its
  // last member. No sizes give no packs.
  int64_t filled = target;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (filled >= target) {
      packs.emplace_back();
      filled = 0;
    }
    packs.back().push_back(i);
    filled += sizes[i];
  }
  return packs;
}

// Hashes the output piece by piece as it is decoded, without keeping it. The listed size is passed
// to Push as the limit, so a stream that yields more is reported as too long.
std::string CheckMemberBytes(const uint8_t* data, size_t length, int64_t size,
                             const std::string& sha256) {
  InflateStage inflate;
  Sha256Hasher hasher;
  const InflateStage::Outcome outcome =
      inflate.Push(data, length, size, [&](const uint8_t* made, size_t count) {
        hasher.Feed(made, count);
        return true;
      });
  if (outcome == InflateStage::Outcome::Corrupt) return "does not decode";
  if (outcome == InflateStage::Outcome::TooLong) return "holds more than the listed size";
  return DecodedStreamProblem(inflate, size, hasher, sha256);
}

std::string EncodeMember(const PackMemberSource& source, std::string* member) {
  if (!source.compressed.empty()) {
    // A given compressed object that cannot be read is an error, whereas one that reads but fails
    // the check falls through to the raw copy.
    if (!ReadWholeFile(source.compressed, member)) return "cannot read its compressed object";
    std::string why = CheckMemberBytes(reinterpret_cast<const uint8_t*>(member->data()),
                                       member->size(), source.size, source.sha256);
    if (why.empty()) return "";
    // A compressed object that does not hold the content is not copied on:
    // the member is made afresh from the raw copy.
  }
  std::string raw;
  if (!ReadWholeFile(source.raw, &raw)) return "cannot read its stored copy";
  // The size is compared first, which spares hashing a copy of the wrong length. Without this
  // check a damaged copy would be packed under the listed digest.
  if (static_cast<int64_t>(raw.size()) != source.size || Sha256Hex(raw) != source.sha256)
    return "its stored copy holds other content than listed";
  *member = Deflated(raw, kLevel);
  // Level 0 stores the bytes undeflated but still as a zlib stream, so readers decode each member
  // the same way.
  if (member->empty() || !Saves(member->size(), source.size)) *member = Deflated(raw, 0);
  if (member->empty()) return "cannot compress it";
  return "";
}

std::string StorePack(const std::u16string& folder, const std::vector<PackMemberSource>& members,
                      WrittenPack* pack) {
  // Every member is encoded in memory before anything is written, so a bad one leaves the folder
  // untouched.
  std::vector<std::string> encoded(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    std::string why = EncodeMember(members[i], &encoded[i]);
    if (!why.empty()) return "files/" + members[i].sha256 + ": " + why;
  }
  return StoreEncodedPack(folder, encoded, pack);
}

std::string StoreEncodedPack(const std::u16string& folder, const std::vector<std::string>& members,
                             WrittenPack* pack) {
  std::string bytes;
  pack->members.clear();
  for (const std::string& member : members) {
    // The offset is taken before the bytes are appended: members of 10 and 5 bytes give (0, 10)
    // and (10, 5).
    pack->members.push_back({static_cast<int64_t>(bytes.size()), static_cast<int64_t>(member.size())});
    bytes += member;
  }
  pack->sha256 = Sha256Hex(bytes);
  pack->size = static_cast<int64_t>(bytes.size());
  const std::u16string target = folder + Utf8ToWide(pack->sha256);
  plat::FileAttributes attributes;
  // The name is the digest of the bytes, so a file of that name and size is taken as this pack.
  // Digest, size and members are already filled in, and the caller can list the pack either way.
  if (plat::QueryAttributes(target, &attributes) && !attributes.directory &&
      static_cast<int64_t>(attributes.size) == pack->size) {
    return "";
  }
  // Set before the write, so it means something only when the result is empty.
  pack->fresh = true;
  // Writing under another name and then moving keeps a half-written pack from appearing under its
  // digest.
  const std::u16string temporary = target + kTemporaryEnding;
  plat::File out;
  size_t written = 0;
  const bool wrote = out.Open(temporary, plat::OpenMode::WriteTruncate) &&
                     out.Write(bytes.data(), bytes.size(), &written) && written == bytes.size();
  // Closed before the move, since Windows may refuse to rename a file that is still open.
  out.Close();
  if (!wrote || !plat::MoveFileReplaceWriteThrough(temporary, target)) {
    plat::DeleteFile(temporary);
    return "cannot write the pack into the store";
  }
  return "";
}

std::string CheckPack(const std::u16string& path, int64_t size, const std::string& sha256,
                      const std::vector<ListedMember>& members) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return "missing";
  if (static_cast<int64_t>(bytes.size()) != size)
    return "has " + Counted(bytes.size(), "byte", "bytes") + ", not the listed " +
           std::to_string(size);
  if (Sha256Hex(bytes) != sha256) return "holds other bytes than listed";
  for (const ListedMember& member : members) {
    // Written as a subtraction so that large listed values cannot overflow a sum. In a pack of 100
    // bytes a member of 40 may start at 60 but not at 61. This must precede the pointer arithmetic
    // below.
    if (member.offset < 0 || member.length <= 0 || member.offset > size - member.length)
      return "has no member at " + std::to_string(member.offset) + " for " + member.path;
    std::string why = CheckMemberBytes(
        reinterpret_cast<const uint8_t*>(bytes.data()) + member.offset,
        static_cast<size_t>(member.length), member.size, member.sha256);
    if (!why.empty()) return "member of " + member.path + " " + why;
  }
  return "";
}
