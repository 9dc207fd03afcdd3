// The file list read as its bytes arrive: each element of "files" is turned
// into an entry as soon as its last byte is in, and its bytes are dropped, so
// the body is never held whole beside the entries. It accepts and refuses
// exactly the bodies that a read of the whole text would.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "update/list/manifest.h"

// The list's members other than "files", as the first member of each name
// gave them.
struct ListHead {
  JsonValue format, build, note, created, clean, packs, expires, nextKeys;
  JsonValue releaseAt, nextAt;  // "release_at", "next_at" (update/run/preload.h)
};

constexpr int kListHeadMembers = 10;

// These belong to the entry rules (update/list/manifest.cpp).
// The slot of a member of ListHead, or null for any other name.
JsonValue* ListHeadMember(ListHead& head, std::string_view key);
// One element of "files": kept when its path and digest are acceptable.
void AddListedFile(const JsonValue& item, Manifest& manifest);
// Parses one value and forgets it; an array is walked element by element.
bool SkipValue(JsonReader& reader);
// The end of a read: false when "format" is not 1; else the head's members
// are taken into the manifest and its entries indexed.
bool CompleteManifest(ListHead& head, Manifest& manifest);

class ListStream {
 public:
  // expectedBytes: the body's length when known (0: not known), for the room
  // the entries take at once so that they are never copied while they grow.
  explicit ListStream(size_t expectedBytes);

  void Feed(const char* data, size_t size);
  // The body has ended: false when it does not parse or "format" is not 1;
  // on true *manifest holds the list.
  bool Finish(Manifest* manifest);

 private:
  enum class Step { Start, Open, Key, Colon, Value, FilesOpen, FileItem, AfterFileItem,
                    AfterValue, AfterComma, Trailer, Failed };
  // Advances as far as the bytes in hand allow.
  void Advance();
  // One step; false when it needs more bytes than there are (or it failed).
  bool TakeStep();
  bool TakeMemberStep();
  bool TakeFilesStep();
  bool Fail();
  // The blanks at the position skipped; false when no byte follows yet.
  bool SkipBlank();
  // True when the value at the position is whole in the buffer (or the body
  // has ended, when the reader judges what there is).
  bool ValueInHand();
  // Parses the value at the position with the reader at this depth.
  bool ParseHere(int depth, JsonValue& value);
  bool SkipHere(int depth);
  void Compact();

  Manifest result_;
  ListHead head_;
  bool seen_[kListHeadMembers] = {};
  bool filesSeen_ = false;
  std::string key_;
  std::string buffer_;  // the bytes not yet read, from pos_
  size_t pos_ = 0;
  // How far the value at pos_ was scanned for its end, and what the scan
  // found so far.
  size_t scanned_ = 0;
  int scanDepth_ = 0;
  bool scanInString_ = false;
  int scanSkip_ = 0;
  bool ended_ = false;
  Step step_ = Step::Start;
};
