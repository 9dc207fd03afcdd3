// Pack objects of the store: packs/<sha256> holds small contents one after
// the other, in list order, each member one whole zlib stream (deflated where
// that saves at least kLeastSavingPercent, otherwise in stored blocks), so
// that a launcher can fetch one member by range and decode it alone. The raw
// files/<sha256> of every member stays, for launchers that know no packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Contents below this size go into packs: the 4 KiB to 64 KiB files that a
// request each costs most for, and the scripts and small models up to it;
// above it one request per file costs little beside the transfer.
constexpr int64_t kPackedBelow = 256 << 10;
// A pack is closed once its members' raw sizes reach this.
constexpr int64_t kPackTarget = 4 << 20;

// A content to pack, and where the store keeps it.
struct PackMemberSource {
  std::string sha256;
  int64_t size = 0;
  std::u16string raw;         // files/<sha256>
  std::u16string compressed;  // files/<sha256>.z when it exists, otherwise empty
};

struct PackedMember {
  int64_t offset = 0;
  int64_t length = 0;
};

struct WrittenPack {
  std::string sha256;
  int64_t size = 0;
  std::vector<PackedMember> members;  // in the order given
  bool fresh = false;                 // written now, not found in the store
};

// The contents (sizes in list order) split into packs: each result is the
// numbers of one pack's members, in order; a pack closes once its raw sizes
// reach target.
std::vector<std::vector<size_t>> SplitIntoPacks(const std::vector<int64_t>& sizes, int64_t target);

// One member: the content as a zlib stream. The compressed object is taken
// when given (checked to decode to the content), otherwise the raw copy is
// deflated (checked against size and digest on the way). Empty on success.
std::string EncodeMember(const PackMemberSource& source, std::string* member);

// Writes the members as one pack into folder (which must exist) as
// <sha256>, unless it is there already with that size. Empty on success.
std::string StorePack(const std::u16string& folder, const std::vector<PackMemberSource>& members,
                      WrittenPack* pack);

// The same for members already encoded (EncodeMember), in order.
std::string StoreEncodedPack(const std::u16string& folder, const std::vector<std::string>& members,
                             WrittenPack* pack);

// Checks the pack object at path: its size and digest, and that each member
// decodes alone to exactly its content. members are (offset, length, size,
// sha256). Empty when it holds, otherwise what is wrong.
struct ListedMember {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t size = 0;
  std::string sha256;
  std::string path;  // for the message
};
std::string CheckPack(const std::u16string& path, int64_t size, const std::string& sha256,
                      const std::vector<ListedMember>& members);

// Decodes one member's bytes; empty when it gives exactly size bytes of the digest.
std::string CheckMemberBytes(const uint8_t* data, size_t length, int64_t size,
                             const std::string& sha256);
