/*
 * Streams bytes into a sibling of the target, then has Finish move that sibling over the target.
 * StoreFileCopy hashes and counts the very buffers it writes, so its check covers what was copied
 * and needs no second read of the source. StoreFileData takes its bytes from memory and has no
 * digest to compare.
 */
#include "tools/publish/store_files.h"

#include <vector>

#include "net/sha256.h"
#include "platform/fs.h"

namespace {

constexpr char16_t kTemporaryEnding[] = u".publish-tmp";

// Call this only after the temporary file is closed. It deletes the temporary itself when the move
// fails, so callers clean up only for failures before this point.
bool Finish(const std::u16string& temporary, const std::u16string& target) {
  if (plat::MoveFileReplaceWriteThrough(temporary, target)) return true;
  plat::DeleteFile(temporary);
  return false;
}

}  // namespace

std::string StoreFileCopy(const std::u16string& source, const std::u16string& target,
                          int64_t size, const std::string& sha256) {
  plat::File in;
  if (!in.Open(source, plat::OpenMode::ReadSequential)) return "cannot open it for reading";
  // The name depends only on the target, so a leftover from an interrupted run is truncated and
  // reused.
  std::u16string temporary = target + kTemporaryEnding;
  plat::File out;
  if (!out.Open(temporary, plat::OpenMode::WriteTruncate)) return "cannot write into the store";
  Sha256Hasher hasher;
  std::vector<char> buffer(1 << 20);
  int64_t copied = 0;
  std::string problem;
  for (;;) {
    int64_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) {
      problem = "cannot read it";
      break;
    }
    if (n == 0) break;
    hasher.Feed(buffer.data(), static_cast<size_t>(n));
    size_t written = 0;
    if (!out.Write(buffer.data(), static_cast<size_t>(n), &written)) {
      problem = "cannot write into the store";
      break;
    }
    copied += n;
  }
  // Both handles are closed before the delete or rename below, which Windows normally refuses
  // while a file is open.
  in.Close();
  out.Close();
  // An earlier read or write error keeps its own message. If 100 bytes were expected and the
  // source has grown to 120, copied is 120 and the copy is rejected before the digests are
  // compared. The digests are compared as text, so letter case matters.
  if (problem.empty() && (copied != size || hasher.FinishHex() != sha256))
    problem = "it changed while it was being packed";
  if (!problem.empty()) {
    plat::DeleteFile(temporary);
    return problem;
  }
  if (!Finish(temporary, target)) return "cannot rename its copy into place in the store";
  return "";
}

std::string StoreFileData(const std::u16string& target, const std::string& data) {
  std::u16string temporary = target + kTemporaryEnding;
  plat::File out;
  if (!out.Open(temporary, plat::OpenMode::WriteTruncate)) return "cannot write into the store";
  size_t written = 0;
  bool ok = out.Write(data.data(), data.size(), &written);
  out.Close();
  if (!ok) {
    plat::DeleteFile(temporary);
    return "cannot write into the store";
  }
  if (!Finish(temporary, target)) return "cannot rename it into place in the store";
  return "";
}
