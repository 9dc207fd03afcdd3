/*
 * Keeps publishing.lock present and recent for as long as the object holds it, by rewriting the
 * same text; the owner has to call RefreshIfDue often enough during long work.
 */
#include "tools/publish/publish_lock.h"

#include "platform/clock.h"
#include "platform/fs.h"

namespace {
constexpr uint64_t kRefreshAfterMs = 5 * 60 * 1000;
}

PublishingLockFile::~PublishingLockFile() { Remove(); }

bool PublishingLockFile::Create(const std::u16string& folder, const std::string& text) {
  path_ = folder + u"publishing.lock";
  text_ = text + "\n";
  held_ = Write();
  // Remove does nothing while held_ is false, so a partly written file has to go here.
  if (!held_) plat::DeleteFile(path_);
  return held_;
}

bool PublishingLockFile::Write() {
  plat::File file;
  if (!file.Open(path_, plat::OpenMode::WriteTruncate)) return false;
  size_t written = 0;
  bool ok = file.Write(text_.data(), text_.size(), &written);
  file.Close();
  writtenAt_ = plat::TickCount64();
  return ok;
}

void PublishingLockFile::RefreshIfDue() {
  // A failed rewrite leaves held_ set, so Remove still deletes the file.
  if (held_ && plat::TickCount64() - writtenAt_ >= kRefreshAfterMs) Write();
}

void PublishingLockFile::Remove() {
  if (!held_) return;
  plat::DeleteFile(path_);
  held_ = false;
}
