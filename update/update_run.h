// One update run: rights, website state and waits, the signed file list,
// self-update, the check of every file, downloads and the sweep.
//
// The phases, in the order a run takes them (UpdateRun in update_run.cpp):
//
//   phase                   file                          function
//   folder rights           update/folder_rights.cpp      FixFolderRights
//   website state, waits    update/server_status.cpp      FetchServerStatus, WaitOutMaintenance
//                           update/publishing_lock.cpp    WaitForPublishingLock
//   signed file list        net/manifest_signature.cpp    TakeVerifiedManifestBody
//                           update/manifest.cpp           ReadManifest
//                           update/rollback_guard.cpp     AcceptListCreated
//   self-update             update/self_update.cpp        SelfUpdate
//   digest cache            update/hash_cache.cpp         LoadHashCache, SaveHashCache
//   check, look at a file   update/file_check.cpp         CheckAllFiles, LookAtLocalFile
//   check, hash a file      update/parallel_hashing.cpp   HashCheckedFiles -> HashLocalFile
//   download plan           update/download_plan.cpp      DownloadPlanFiles
//   free space              update/free_space.cpp         PlanFitsOnDrive
//   contents already on disk update/content_on_disk.cpp   ContentOnDisk::Find
//   ... copied into place   update/copy_from_disk.cpp     CopyFromDisk
//   one file into place     update/download.cpp           DownloadFile
//   ... from its old copy   update/delta_download.cpp     BuildFromDelta (update/chunker.cpp)
//       its plan            update/delta_plan.cpp         PlanDeltaPieces, PlanDeltaSteps
//       its executors       update/delta_ranges.cpp       BuildFromRanges
//                           update/delta_zchunks.cpp      BuildFromStoredChunks
//   ... written and placed  update/part_writer.cpp        PartWriter (every way to disk)
//   progress on the screen  update/progress_reporters.cpp RunCheckReporter, RunDownloadReporter
//   sweep                   update/sweep.cpp              SweepUnknownFiles
//
// Where a listed file lies, its key and its ".launcher-part" are the rules of
// update/game_paths.h; work on threads goes through RunOnThreads
// (base/thread_work.h).
//
// Failures in update/ are told one way: a function that can fail returns bool
// (or an outcome, when there are more than two) and gives its text, when it
// has one, through a std::u16string* parameter. A value that may be missing
// (a digest) is empty instead.
#pragma once

// True when the game may be started.
bool UpdateRun(bool repair);
