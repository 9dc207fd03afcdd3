// One update run: the folder's choice, rights, website state and waits, the signed file list,
// self-update, the check of every file, downloads and the sweep.
//
// The phases, in the order a run takes them (UpdateRun in update_run.cpp):
//
//   phase                   file                               function
//   which folder            update/guard/game_folder_choice.cpp MayAdoptGameFolder
//   folder rights           update/guard/folder_rights.cpp     FixFolderRights
//   website state, waits    update/guard/server_status.cpp     FetchServerStatus, WaitOutMaintenance
//                           update/guard/publishing_lock.cpp   WaitForPublishingLock
//   signed file list        net/manifest_signature.cpp         TakeVerifiedManifestBody
//                           update/list/manifest.cpp           ReadManifest
//                           update/list/rollback_guard.cpp     AcceptListCreated
//   self-update             update/run/self_update.cpp         SelfUpdate
//   digest cache            update/check/hash_cache.cpp        LoadHashCache, SaveHashCache
//   check, look at a file   update/check/file_check.cpp        CheckAllFiles, LookAtLocalFile
//   check, hash a file      update/check/parallel_hashing.cpp  HashCheckedFiles -> HashLocalFile
//   ... taking a folder over update/check/fresh_files.cpp      RemoveLinksOfListedPaths,
//                                                              MakeAnewWhileHashing
//   download plan           update/fetch/download_plan.cpp     DownloadPlanFiles
//   free space              update/parts/free_space.cpp        RoomForPlan, LookAgain
//   contents already on disk update/fetch/content_on_disk.cpp   ContentOnDisk::Find
//   ... copied into place   update/fetch/copy_from_disk.cpp    CopyFromDisk
//   one file into place     update/fetch/download.cpp          DownloadFile
//   ... by a patch from it  update/delta/patch_build.cpp       BuildFromPatch (update/delta/patch_decode.cpp)
//   ... from its old copy   update/delta/delta_download.cpp    BuildFromDelta (update/delta/chunker.cpp)
//       its plan            update/delta/delta_plan.cpp        PlanDeltaPieces, PlanDeltaSteps
//       its executors       update/delta/delta_ranges.cpp      BuildFromRanges
//                           update/delta/delta_zchunks.cpp     BuildFromStoredChunks
//   ... written and placed  update/parts/part_writer.cpp       PartWriter (every way to disk)
//   progress on the screen  update/run/progress_reporters.cpp  RunCheckReporter, RunDownloadReporter
//   sweep                   update/run/sweep.cpp               SweepUnknownFiles
//
// Where a listed file lies, its key and its ".launcher-part" are the rules of
// update/list/game_paths.h; work on threads goes through RunOnThreads
// (base/thread_work.h).
//
// Failures in update/ are told one way: a function that can fail returns bool
// (or an outcome, when there are more than two) and gives its text, when it
// has one, through a std::u16string* parameter. A value that may be missing
// (a digest) is empty instead.
#pragma once

// True when the game may be started. waitForRoom (the window's runs): a plan
// that does not fit on the drive waits, showing how much more room it needs,
// until the player has freed it or closes the window; otherwise the run ends
// there.
bool UpdateRun(bool repair, bool waitForRoom = false);
