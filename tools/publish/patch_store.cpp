#include "tools/publish/patch_store.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/text.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/parallel_work.h"
#include "tools/publish/patch_make.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "update/delta/patch_format.h"
#include "update/list/listed_patches.h"
#include "update/list/manifest.h"

namespace {

// One patch to have: the file's number in the list and its base.
struct PatchJob {
  size_t file;
  BaseContent base;
};

std::string DigestOf(const std::string& data) {
  uint8_t digest[32];
  if (!plat::Sha256Once(data.data(), data.size(), digest)) return std::string();
  return HexOf(digest, 32);
}

// The patches each file may get: one per base content that differs from
// the file's, is in the store and fits the patches' limits, each once.
std::vector<PatchJob> PlanPatches(const std::u16string& filesFolder, const PatchOptions& options,
                                  const std::vector<std::vector<BaseContent>>& bases,
                                  const PublishedList& list) {
  std::map<std::string, std::vector<const BaseContent*>> byPath;
  for (const std::vector<BaseContent>& base : bases) {
    for (const BaseContent& content : base) byPath[content.path].push_back(&content);
  }
  std::vector<PatchJob> jobs;
  for (size_t i = 0; i < list.files.size(); ++i) {
    const PublishedFile& file = list.files[i];
    if (file.seed || file.size < options.from || file.size > kPatchMostSize) continue;
    auto found = byPath.find(file.path);
    if (found == byPath.end()) continue;
    std::set<std::string> taken;
    for (const BaseContent* base : found->second) {
      if (base->sha256 == file.sha256 || base->size <= 0 || base->size > kPatchMostSize ||
          taken.size() == kMostListedPatches || !taken.insert(base->sha256).second ||
          !plat::Exists(filesFolder + Utf8ToWide(base->sha256)))
        continue;
      jobs.push_back({i, *base});
    }
  }
  return jobs;
}

// The patch of one job, made or found in the store; its size is 0 when it
// saves too little to be listed. Empty on success.
std::string HavePatch(const std::u16string& filesFolder, const PatchOptions& options,
                      const PublishedFile& file, const BaseContent& base,
                      PublishedPatch* patch) {
  const std::u16string target =
      filesFolder + Utf8ToWide(PatchObjectName(file.sha256, base.sha256));
  const int64_t whole = file.compressed > 0 ? file.compressed : file.size;
  std::string bytes;
  if (plat::Exists(target)) {
    if (!ReadWholeFile(target, &bytes)) return "cannot read " + WideToUtf8(target);
  } else {
    std::string old, content;
    if (!ReadWholeFile(filesFolder + Utf8ToWide(base.sha256), &old) ||
        !ReadWholeFile(filesFolder + Utf8ToWide(file.sha256), &content))
      return "cannot read the contents of " + file.path;
    if (DigestOf(old) != base.sha256 || DigestOf(content) != file.sha256)
      return "the store's copies of " + file.path + " do not have their digests";
    const std::string problem = MakePatch(old, content, options.level, &bytes);
    if (!problem.empty()) return file.path + ": " + problem;
    if (static_cast<int64_t>(bytes.size()) * 100 > whole * kPatchMostPercent) return "";
    const std::string written = StoreFileData(target, bytes);
    if (!written.empty()) return written;
  }
  if (static_cast<int64_t>(bytes.size()) * 100 > whole * kPatchMostPercent) return "";
  *patch = {base.sha256, static_cast<int64_t>(bytes.size()), DigestOf(bytes)};
  return "";
}

// Memory shared by the patches made at once: a job waits while the others
// hold too much of it, and always runs when it is alone.
class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t total) : total_(total) {}
  void Take(int64_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [&] { return used_ == 0 || used_ + bytes <= total_; });
    used_ += bytes;
  }
  void Give(int64_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    used_ -= bytes;
    freed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  const int64_t total_;
  int64_t used_ = 0;
};

// What making one patch holds: both contents, the patch (at most the
// content) and the encoder's tables at a large window.
int64_t PatchMemory(const PublishedFile& file, const BaseContent& base) {
  return base.size + 2 * file.size + (256ll << 20);
}

}  // namespace

std::vector<BaseContent> BaseContentsOf(const Manifest& manifest) {
  std::vector<BaseContent> contents;
  contents.reserve(manifest.entries.size());
  for (const ManifestEntry& entry : manifest.entries) {
    if (entry.sha256.oddText) continue;
    contents.push_back({std::string(entry.path), DigestHex(entry), entry.size});
  }
  return contents;
}

bool AddPatches(const std::u16string& filesFolder, const PatchOptions& options,
                const std::vector<std::vector<BaseContent>>& bases, PublishedList* list,
                const std::function<void()>& tick) {
  const std::vector<PatchJob> jobs = PlanPatches(filesFolder, options, bases, *list);
  std::vector<PublishedPatch> made(jobs.size());
  FirstProblem problem;
  MemoryBudget budget(kPatchMemoryBudget);
  const bool done = RunInParallel(
      jobs.size(),
      [&](size_t i) {
        const PublishedFile& file = list->files[jobs[i].file];
        const int64_t memory = PatchMemory(file, jobs[i].base);
        budget.Take(memory);
        const std::string why = HavePatch(filesFolder, options, file, jobs[i].base, &made[i]);
        budget.Give(memory);
        if (!why.empty()) problem.Set(why);
        return why.empty();
      },
      tick);
  if (!done) {
    Complain("cannot make a patch: " + problem.text);
    return false;
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (made[i].size > 0) list->files[jobs[i].file].patches.push_back(made[i]);
  }
  return true;
}
