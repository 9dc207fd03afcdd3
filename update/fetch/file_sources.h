// The file servers one connection of a download fetches a file from, tried in
// order: the server that gave the file list first, then the mirrors. Every
// file is checked against its signed digest, so a mirror cannot slip in a
// wrong byte; what one server lacks or cannot deliver comes from the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "update/list/manifest.h"

class ContentOnDisk;
class HttpSession;
class RateLimit;
struct DeltaReport;

class FileSources {
 public:
  // first, when given, is an open session on addresses[0] that the caller
  // owns; the sessions of the other addresses are opened on first use, with
  // the given rate limit, proxy and timeout (HttpSession's fields).
  FileSources(std::vector<std::u16string> addresses, HttpSession* first, RateLimit* rateLimit,
              std::u16string proxy, int timeoutMs);
  ~FileSources();
  FileSources(const FileSources&) = delete;
  FileSources& operator=(const FileSources&) = delete;

  size_t Count() const { return addresses_.size(); }
  const std::u16string& Address(size_t index) const { return addresses_[index]; }
  // The open session on Address(index); null when it does not open.
  HttpSession* Session(size_t index);

 private:
  std::vector<std::u16string> addresses_;
  HttpSession* first_;
  RateLimit* rateLimit_;
  std::u16string proxy_;
  int timeoutMs_;
  std::vector<std::unique_ptr<HttpSession>> own_;  // by index; null until opened
  std::vector<bool> refused_;                       // Open failed once: not tried again
};

// DownloadFile from each source in turn until one brings the file into place.
// A failure another source may help (AnotherSourceMayHelp, platform/error.h:
// "download failed: ...", a 404 or 5xx, a broken or stalled transfer, wrong
// bytes) moves on to the next source with a log line; a failure to write or
// replace the file, and quitting, end it at once. The result and *error as
// DownloadFile's (the error of the last source tried). With onDisk, the
// content is first copied from another file of the game folder where it lies
// there (update/copy_from_disk.h; its bytes count in delta->reusedBytes), and
// the end of this file is told to onDisk.
bool DownloadFromSources(FileSources& sources, const ManifestEntry& entry,
                         std::atomic<int64_t>& sharedBytes, std::u16string* error,
                         DeltaReport* delta, ContentOnDisk* onDisk = nullptr);
