/*
 * Fills a PublishedList from the game folder: names and options first, then sizes, then digests.
 * ListGameFiles must run before HashGameFiles, because it sizes list->files so that entry i
 * describes found[i], and stores the sizes that hashing checks against. The files are hashed in
 * parallel, each job writing only its own entry, while atomic counters feed the progress line. A
 * failure is reported through Complain and returned as false, which Pack turns into exit code 1.
 */
#include "tools/publish/pack_game.h"

#include <atomic>
#include <string>

#include "base/text.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/pack.h"
#include "tools/publish/pack_guards.h"
#include "tools/publish/pack_progress.h"
#include "tools/publish/parallel_work.h"
#include "tools/publish/publish_lock.h"
#include "tools/publish/tool_paths.h"

namespace {

// Turns "Data\Maps" into "data/maps", the form WalkGameFolder wants for its patterns and MarkSeeds
// compares paths in.
std::u16string LoweredRelative(const std::string& argument) {
  std::u16string path = Utf8ToWide(argument);
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return LowerCaseWide(path);
}

bool MarkSeeds(const std::vector<std::string>& seeds, const std::vector<GameFile>& found,
               PublishedList* list) {
  for (const std::string& seed : seeds) {
    std::u16string wanted = LoweredRelative(seed);
    bool matched = false;
    for (size_t i = 0; i < found.size(); ++i) {
      // The loop goes on after a match, so names that differ only in case are all marked.
      if (LowerCaseWide(found[i].relative) == wanted) list->files[i].seed = matched = true;
    }
    if (!matched) {
      Complain("--seed \"" + seed + "\" names no file of the game folder");
      return false;
    }
  }
  return true;
}

// Sizes first, so that the progress line can show the total.
bool ReadSizes(const std::vector<GameFile>& found, PublishedList* list, int64_t* totalBytes) {
  *totalBytes = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(found[i].full, &attributes)) {
      Complain("cannot read " + InQuotes(found[i].relative));
      return false;
    }
    list->files[i].size = static_cast<int64_t>(attributes.size);
    *totalBytes += list->files[i].size;
  }
  return true;
}

// One file's digest into file; empty on success, otherwise the message.
std::string HashOne(const GameFile& game, PublishedFile& file, std::atomic<int64_t>* hashedBytes) {
  std::string digest = HashFile(game.full, hashedBytes);
  if (digest.empty()) return "cannot read " + InQuotes(game.relative);
  plat::FileAttributes after;
  // The size is asked for again after hashing and compared with the one ReadSizes stored. Without
  // this, a file that grew in between would be listed with the size of one state and the digest of
  // another.
  if (!plat::QueryAttributes(game.full, &after) || static_cast<int64_t>(after.size) != file.size)
    return "cannot publish " + InQuotes(game.relative) + ": it changed while it was being packed";
  // A key or a store's list among the game's files would be published.
  const std::u16string name = LowerCaseWide(game.relative);
  // Small files are examined whatever their name, larger ones only when the path ends in the 15
  // characters of manifest.signed. The length is tested first because name.size() - 15 would wrap
  // around for a shorter path.
  if (file.size < 4096 ||
      (name.size() >= 15 && name.compare(name.size() - 15, 15, u"manifest.signed") == 0)) {
    std::string why = ContentProblem(game.full, game.relative);
    if (!why.empty()) return "cannot publish " + why;
  }
  file.sha256 = digest;
  return "";
}

}  // namespace

bool ListGameFiles(const PackOptions& options, std::vector<GameFile>* found, PublishedList* list,
                   int64_t* totalBytes) {
  std::vector<std::u16string> excludes;
  for (const std::string& pattern : options.excludes) excludes.push_back(LoweredRelative(pattern));
  std::string problem = WalkGameFolder(options.game, excludes, found);
  if (!problem.empty()) {
    Complain("cannot publish " + problem);
    return false;
  }
  list->build = options.build;
  list->note = options.note;
  list->created = options.created;
  list->nextKeys = options.nextKeys;
  // A created of 1000 and 30 days give 1000 + 30 * 86400 = 2593000. With 0 days expires stays 0,
  // and the body leaves it out.
  if (options.expiresDays > 0) list->expires = options.created + options.expiresDays * kSecondsPerDay;
  list->releaseAt = options.releaseAt;
  list->cleanTop = options.cleanTop;
  list->cleanDirs = options.cleanDirs;
  list->files.resize(found->size());
  for (size_t i = 0; i < found->size(); ++i) list->files[i].path = WideToUtf8((*found)[i].relative);
  // Seeds are matched first, so a mistyped one is reported before the sizes are read.
  return MarkSeeds(options.seeds, *found, list) && ReadSizes(*found, list, totalBytes);
}

bool HashGameFiles(const std::vector<GameFile>& found, int64_t totalBytes,
                   PublishingLockFile& lock, PublishedList* list) {
  std::atomic<int64_t> hashedBytes{0};
  std::atomic<size_t> hashedFiles{0};
  FirstProblem failure;
  ProgressLine hashing("hashing");
  bool hashedAll = RunInParallel(
      found.size(),
      [&](size_t i) {
        // The job can only return true or false, so the message travels through failure and is
        // shown once the run is over.
        std::string why = HashOne(found[i], list->files[i], &hashedBytes);
        if (!why.empty()) {
          failure.Set(why);
          return false;
        }
        ++hashedFiles;
        return true;
      },
      [&] {
        lock.RefreshIfDue();
        hashing.Show(hashedFiles, found.size(), hashedBytes, totalBytes);
      });
  hashing.End();
  if (!hashedAll) {
    Complain(failure.text);
    return false;
  }
  return true;
}
