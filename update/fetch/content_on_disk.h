// Contents an update run would fetch that already lie in the game folder: a
// listed file that is renamed, moved to another folder or copied has its
// content on the disk under another name, so that name is copied into the
// ".launcher-part" instead of a request (update/copy_from_disk.h), and the
// copy is verified against the listed digest like any download.
//
// Where a content may lie, found once before the downloads:
//   - a listed file that the check found correct (not in the plan);
//   - a file the sweep is about to move aside (not listed any more): its
//     digest from the digest cache when its stamp is cached, else it is hashed,
//     and only when its size is that of a content still without a source;
//   - a planned file with the same content that comes earlier in the plan:
//     copied once that one is in place;
//   - a content pre-loaded for the build (update/run/preload.h).
// A file the sweep is about to move may also stand in as the old copy of a
// delta build (OldCopyFor), for a large file renamed and changed at once.
// A planned file is never a source before its own download has ended (its
// bytes are about to be replaced), and the sweep runs after every download.
// Only regular files with one name of the launcher's own are read; a link is
// never followed. What a source holds never decides anything: its bytes are
// hashed as they are copied.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "update/list/manifest.h"

class ContentOnDisk {
 public:
  // Looks for every content of the plan (entries of manifest, in list order)
  // elsewhere in the game folder. Logs nothing.
  void Find(const Manifest& manifest, const std::vector<const ManifestEntry*>& plan);

  // The full path of a file that should hold the entry's content, or empty
  // (fetch it). For a content that an earlier entry of the plan fetches, waits
  // until that download has ended (QuitRequested ends the wait); empty when it
  // failed. Safe on several threads at once.
  std::u16string SourceFor(const ManifestEntry& entry);

  // Whether a file already in the game folder is to be copied for the entry
  // (an earlier entry of the plan with the same content does not count).
  bool HasFileSource(const ManifestEntry& entry) const;

  // The source did not give the entry's content (its bytes differ, it could
  // not be read): no later entry is sent to it.
  void Refuse(const std::u16string& source);

  // The entry's download (or copy) has ended; placed: its file now holds the
  // listed content. Entries that wait for it go on.
  void Ended(const ManifestEntry& entry, bool placed);

  // For an entry with a chunk index whose path holds no old copy: a file the
  // sweep is about to move that may be an older version of it (the same name
  // in another folder, else the same ending, of a size a delta build reads;
  // the nearest size wins), as the old copy of its delta build; empty when
  // none fits. Its chunks are hashed as they are taken, like any old copy's.
  std::u16string OldCopyFor(const ManifestEntry& entry) const;

  // Plan entries that have a source (tests and the log).
  size_t Count() const { return reuse_.size(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  enum class End : uint8_t { Pending, Placed, Failed };
  struct Reuse {
    uint32_t plan;     // index in the plan
    uint32_t source;   // index in sources_, or kNone
    uint32_t earlier;  // index in the plan of the entry to wait for, or kNone
  };
  struct Source {
    std::u16string path;
    bool refused = false;
  };
  struct Unlisted {  // a file the sweep is to move, large enough to be an old copy
    std::u16string path;
    std::u16string name;  // its last name, lowered
    uint64_t size;
  };
  struct Awaited {
    uint32_t plan;
    End end;
  };
  // The entry's index in the plan, or kNone.
  uint32_t PlanIndex(const ManifestEntry& entry) const;
  // The steps of Find: the planned entries grouped by content, then a source
  // for each content from the listed files, then from the files the sweep is
  // about to move, then each entry's reuse or wait.
  struct Groups;
  void SourceFromListedFiles(const Manifest& manifest, Groups& groups);
  void SourceFromSweptFiles(const Manifest& manifest, Groups& groups);
  void SourceFromPreloadFolder(Groups& groups);
  void TakeSource(Groups& groups, size_t group, std::u16string path);
  void AssignSources(const Groups& groups);

  const std::vector<const ManifestEntry*>* plan_ = nullptr;  // list order: by address
  std::vector<Reuse> reuse_;                // by plan index
  std::vector<Awaited> awaited_;            // by plan index
  std::mutex lock_;                         // sources_[].refused and awaited_[].end
  std::condition_variable ended_;
  std::vector<Source> sources_;
  std::vector<Unlisted> unlisted_;
};
