// Where the connections of an update run's download find the ranges of the
// files being split (update/split_download.h). A connection that has no file
// of the plan left to start does not end while a large file may still be
// split: it waits on the board and, whenever a file posts its ranges there,
// fetches them over its own session until none is left to take. The file's
// own connection posts the file once the server has answered a range, so a
// server that ignores ranges costs the others no request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "update/fetch/range_cost.h"

class HttpSession;

// A file being split, as the helping connections see it.
class SplitWork {
 public:
  // Whether a range is waiting that this connection may take.
  virtual bool HasRangeToTake(const HttpSession& session) = 0;
  // Fetches ranges of the file over the session while any is waiting.
  virtual void Help(HttpSession& session) = 0;

 protected:
  ~SplitWork() = default;
};

class SplitBoard {
 public:
  // connections: the run's; link: what the file server's session has seen.
  SplitBoard(int connections, const LinkCost& link) : connections_(connections), link_(link) {}
  SplitBoard(const SplitBoard&) = delete;
  SplitBoard& operator=(const SplitBoard&) = delete;

  int Connections() const { return connections_; }
  const LinkCost& Link() const { return link_; }

  // A connection starts (Begin) or has ended (End) a file that may be split:
  // until every such file has ended, the connections without work wait.
  void BeginLarge();
  void EndLarge();

  // The file's ranges are there for the other connections; Withdraw returns
  // once no connection is inside its Help any more and takes none from then
  // on. Changed: a range was put back (a connection broke off), wake them.
  void Post(SplitWork* work);
  void Withdraw(SplitWork* work);
  void Changed();

  // Called by a connection that has no file left to start: helps the files
  // posted until no file that may be split is being fetched. session null:
  // the connection has none; returns at once.
  void HelpUntilDone(HttpSession* session);

 private:
  const int connections_;
  const LinkCost link_;
  std::mutex lock_;
  std::condition_variable changed_;
  int large_ = 0;  // files that may be split, being fetched
  struct Posted {
    SplitWork* work;
    int helpers;  // connections inside its Help
  };
  std::list<Posted> posted_;  // work null: withdrawn, waiting for its helpers
};

// The board of the connection on this thread while a scope lives, for the
// downloads on its first session (a file fetched from a mirror is not split).
class SplitScope {
 public:
  SplitScope(SplitBoard* board, const HttpSession* first);
  ~SplitScope();
  SplitScope(const SplitScope&) = delete;
  SplitScope& operator=(const SplitScope&) = delete;

 private:
  SplitBoard* const previousBoard_;
  const HttpSession* const previousFirst_;
};

// The board when session is the first session of the connection on this
// thread (a SplitScope lives); null otherwise.
SplitBoard* SplitBoardFor(const HttpSession& session);
