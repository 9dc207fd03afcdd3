// The file servers of an update run: patch= first, then every mirror= in the
// order of its line. The list comes from the first that gives a usable one;
// the files are then fetched from that server first, then from the ones after
// it, then from the ones before it (they gave no list this time, but may
// still have a file), never from a server that was skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/http_request.h"

class FileServerList {
 public:
  FileServerList(const std::u16string& patch, const std::vector<std::u16string>& mirrors);

  size_t Count() const { return addresses_.size(); }
  const std::u16string& Address(size_t index) const { return addresses_[index]; }
  // Not used for the rest of the run: an older list, or an address that does not open.
  void Skip(size_t index) { skipped_[index] = true; }
  // The server whose list the run uses.
  void TakeListFrom(size_t index) { listFrom_ = index; }
  // The addresses files are fetched from, in the order they are tried.
  std::vector<std::u16string> FileOrder() const;

 private:
  std::vector<std::u16string> addresses_;
  std::vector<bool> skipped_;
  size_t listFrom_ = 0;
};

// The path of the signed list on a file server: "/manifest.signed" for the
// main list, "/channels/NAME/manifest.signed" for a channel's (channel already
// checked as a channel name).
std::u16string ListPathOnServer(const std::u16string& channel);

// The request for a server's signed list: "/manifest.signed", asked fresh
// ("Cache-Control: no-cache"), and with runQuery (launcher.cfg's listquery=)
// under an address of this run's own, "/manifest.signed?run=<runToken in
// hex>": a cache that keeps the list for a while and ignores the request's
// no-cache (nginx's proxy cache, Varnish by default) has no copy of that
// address, so it asks the origin.
// channel: the list of that channel (ListPathOnServer).
HttpRequest ListRequest(bool runQuery, uint64_t runToken, const std::u16string& channel = u"");
