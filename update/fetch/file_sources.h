// The file servers one connection of a download fetches a file from: the
// server that gave the file list first, then the mirrors, in that order or,
// with a record of their speed shared by the run's connections
// (update/fetch/source_speed.h), as fast as they deliver. Every file is
// checked against its signed digest, so a mirror cannot slip in a wrong byte;
// what one server lacks or cannot deliver comes from the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http_session.h"
#include "update/list/manifest.h"

class ContentOnDisk;
class RateLimit;
class SourceSpeed;
struct DeltaReport;

class FileSources {
 public:
  // first, when given, is an open session on addresses[0] that the caller
  // owns; the sessions of the other addresses are opened on first use, with
  // the given rate limit, proxy and timeout (HttpSession's fields). speed,
  // when given, is the run's record of the same addresses.
  FileSources(std::vector<std::u16string> addresses, HttpSession* first, RateLimit* rateLimit,
              std::u16string proxy, int timeoutMs, SourceSpeed* speed = nullptr);
  ~FileSources();
  FileSources(const FileSources&) = delete;
  FileSources& operator=(const FileSources&) = delete;

  size_t Count() const { return addresses_.size(); }
  const std::u16string& Address(size_t index) const { return addresses_[index]; }
  // The open session on Address(index); null when it does not open.
  HttpSession* Session(size_t index);

  // The sources to try a piece of work of pieceBytes from (a file, or a range
  // of a large file): the one it should come from first, then the others to
  // fall back on. Without a speed record: in order, the list's server first.
  std::vector<size_t> Order(int64_t pieceBytes);

  // One try of a piece on a source, measured from the bodies its session
  // reads in between. session is null when the source's session does not
  // open (the try is then told as failed already).
  struct Try {
    size_t source = 0;
    HttpSession* session = nullptr;
    HttpSession::LinkSeen before;
    int64_t pieceBytes = 0;
    int files = 0;  // 1 for a whole file, 0 for a range of one
  };
  enum class TryEnd { Delivered, SourceFailed, NotTheSources };
  Try BeginTry(size_t source, int64_t pieceBytes, int files);
  // SourceFailed: a failure another source may help (AnotherSourceMayHelp);
  // NotTheSources: a write failure or quitting, which says nothing of it.
  void EndTry(const Try& attempt, TryEnd end);

 private:
  std::vector<std::u16string> addresses_;
  HttpSession* first_;
  RateLimit* rateLimit_;
  std::u16string proxy_;
  int timeoutMs_;
  std::vector<std::unique_ptr<HttpSession>> own_;  // by index; null until opened
  std::vector<bool> refused_;                       // Open failed once: not tried again
  SourceSpeed* speed_;
};

// DownloadFile from each source in turn (FileSources::Order) until one brings
// the file into place.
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
