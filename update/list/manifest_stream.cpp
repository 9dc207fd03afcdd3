#include "update/list/manifest_stream.h"

#include <utility>

namespace {

// A kept element takes at least {"path":"a","sha256":"<64 bytes>"} and a comma.
constexpr size_t kSmallestKeptElement = 89;
// The bytes already read are dropped once there are this many.
constexpr size_t kDropReadBytes = 64 * 1024;

bool IsDelimiter(char c) {
  switch (c) {
    case ',': case ':': case ']': case '}': case '[': case '{': case '"':
    case ' ': case '\t': case '\n': case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

ListStream::ListStream(size_t expectedBytes) {
  // Pages of the room that no entry fills are never touched.
  result_.entries.reserve(expectedBytes / kSmallestKeptElement);
}

void ListStream::Feed(const char* data, size_t size) {
  if (step_ == Step::Failed) return;
  buffer_.append(data, size);
  Advance();
}

bool ListStream::Finish(Manifest* manifest) {
  ended_ = true;
  Advance();
  if (step_ != Step::Trailer || !CompleteManifest(head_, result_)) return false;
  *manifest = std::move(result_);
  return true;
}

void ListStream::Advance() {
  while (step_ != Step::Failed && TakeStep()) Compact();
  if (step_ == Step::Failed) std::string().swap(buffer_);
}

void ListStream::Compact() {
  if (pos_ < kDropReadBytes || pos_ * 2 < buffer_.size()) return;
  buffer_.erase(0, pos_);
  pos_ = 0;
}

bool ListStream::SkipBlank() {
  JsonReader reader(buffer_);
  reader.pos = pos_;
  reader.SkipSpace();
  pos_ = reader.pos;
  return pos_ < buffer_.size();
}

// The reader reads a value no further than its end as found here: strings end
// where the reader's own string scan ends them, brackets nest outside them,
// and a number or literal ends before the first delimiter.
bool ListStream::ValueInHand() {
  if (ended_) return true;
  const char first = buffer_[pos_];
  if (first != '{' && first != '[' && first != '"') {
    for (; pos_ + scanned_ < buffer_.size(); ++scanned_) {
      if (IsDelimiter(buffer_[pos_ + scanned_])) return true;
    }
    return false;
  }
  for (; pos_ + scanned_ < buffer_.size(); ++scanned_) {
    const char c = buffer_[pos_ + scanned_];
    if (scanSkip_ < 0) {  // the letter after a backslash; \u takes 4 more
      scanSkip_ = c == 'u' ? 4 : 0;
      continue;
    }
    if (scanSkip_ > 0) {
      --scanSkip_;
      continue;
    }
    if (scanInString_) {
      if (c == '\\') scanSkip_ = -1;
      if (c == '"') {
        scanInString_ = false;
        if (scanDepth_ == 0) return true;
      }
      continue;
    }
    if (c == '"') scanInString_ = true;
    if (c == '{' || c == '[') ++scanDepth_;
    if ((c == '}' || c == ']') && --scanDepth_ == 0) return true;
  }
  return false;
}

bool ListStream::ParseHere(int depth, JsonValue& value) {
  JsonReader reader(buffer_);
  reader.pos = pos_;
  reader.depth = depth;
  const bool parsed = reader.ParseValue(value);
  pos_ = reader.pos;
  scanned_ = 0;
  scanDepth_ = 0;
  scanInString_ = false;
  scanSkip_ = 0;
  return parsed;
}

bool ListStream::SkipHere(int depth) {
  JsonReader reader(buffer_);
  reader.pos = pos_;
  reader.depth = depth;
  const bool parsed = SkipValue(reader);
  pos_ = reader.pos;
  scanned_ = 0;
  scanDepth_ = 0;
  scanInString_ = false;
  scanSkip_ = 0;
  return parsed;
}

// The steps follow JsonReader::ParseObjectMembers over the list's object and
// ParseArrayItems over "files"; a value inside is read by the reader itself.
bool ListStream::TakeStep() {
  if (!SkipBlank()) {
    // Only blanks after the object's end are the end of a good body.
    if (ended_ && step_ != Step::Trailer) step_ = Step::Failed;
    return false;
  }
  switch (step_) {
    case Step::Start:
      if (buffer_[pos_] != '{') return Fail();
      ++pos_;
      step_ = Step::Open;
      return true;
    case Step::Open:
      if (buffer_[pos_] == '}') {
        ++pos_;
        step_ = Step::Trailer;
        return true;
      }
      step_ = Step::Key;
      return true;
    case Step::AfterComma:
      step_ = Step::Key;
      return true;
    case Step::Key:
    case Step::Colon:
    case Step::Value:
      return TakeMemberStep();
    case Step::FilesOpen:
    case Step::FileItem:
    case Step::AfterFileItem:
      return TakeFilesStep();
    case Step::AfterValue: {
      const char c = buffer_[pos_++];
      if (c == '}') step_ = Step::Trailer;
      else if (c == ',') step_ = Step::AfterComma;
      else return Fail();
      return true;
    }
    case Step::Trailer:
    case Step::Failed:
      return Fail();
  }
  return Fail();
}

bool ListStream::Fail() {
  step_ = Step::Failed;
  return false;
}

// A member of the list's object: its key, the colon, its value.
bool ListStream::TakeMemberStep() {
  if (step_ == Step::Key) {
    if (buffer_[pos_] != '"') return Fail();
    if (!ValueInHand()) return false;
    JsonValue key;
    if (!ParseHere(1, key)) return Fail();
    key_ = std::move(key.text);
    step_ = Step::Colon;
    return true;
  }
  if (step_ == Step::Colon) {
    if (buffer_[pos_++] != ':') return Fail();
    step_ = Step::Value;
    return true;
  }
  if (key_ == "files" && !filesSeen_) {
    filesSeen_ = true;
    if (buffer_[pos_] == '[') {
      ++pos_;
      step_ = Step::FilesOpen;
      return true;
    }
  }
  if (!ValueInHand()) return false;
  // The first member of each name counts, as a lookup in the whole tree finds it.
  JsonValue* slot = ListHeadMember(head_, key_);
  JsonValue* const slots[kListHeadMembers] = {&head_.format,  &head_.build,   &head_.note,
                                              &head_.created, &head_.clean,   &head_.packs,
                                              &head_.expires, &head_.nextKeys,
                                              &head_.releaseAt, &head_.nextAt};
  bool* seen = nullptr;
  for (int i = 0; i < kListHeadMembers; ++i) {
    if (slot == slots[i]) seen = &seen_[i];
  }
  const bool parsed = slot && !*seen ? (*seen = true, ParseHere(1, *slot)) : SkipHere(1);
  if (!parsed) return Fail();
  step_ = Step::AfterValue;
  return true;
}

// The array of "files": each element becomes an entry once it is whole.
bool ListStream::TakeFilesStep() {
  if (step_ == Step::FilesOpen) {
    if (buffer_[pos_] == ']') {
      ++pos_;
      step_ = Step::AfterValue;
      return true;
    }
    step_ = Step::FileItem;
    return true;
  }
  if (step_ == Step::FileItem) {
    if (!ValueInHand()) return false;
    JsonValue item;
    if (!ParseHere(2, item)) return Fail();
    AddListedFile(item, result_);
    step_ = Step::AfterFileItem;
    return true;
  }
  const char c = buffer_[pos_++];
  if (c == ']') step_ = Step::AfterValue;
  else if (c == ',') step_ = Step::FileItem;
  else return Fail();
  return true;
}
