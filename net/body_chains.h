// The chains of body stages the launcher's requests use, each built whole:
// an answer into memory, and the front every body into a file goes through
// before its own stages (multipart, inflate) and the file sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/body_chunks.h"
#include "net/body_sink.h"
#include "net/body_stage.h"
#include "net/quit_watch.h"
#include "net/rate_limit.h"
#include "net/stall_rule.h"
#include "net/stall_watch.h"
#include "net/status_gate.h"

// Status gate, rate limit (when there is one; quitting ends the transfer
// then), stall watch (a rule with windowMs 0: none), then the body appended
// to *body, at most limit bytes of it.
class MemoryChain {
 public:
  MemoryChain(std::string* body, size_t limit, RateLimit* rateLimit = nullptr,
              const StallRule& stall = {0, 0})
      : sink_(body, limit),
        stall_(sink_, stall),
        rate_(stall_, rateLimit, &stall_),
        gate_(rate_, true) {}

  BodyStage& First() { return gate_; }

 private:
  MemorySink sink_;
  StallWatch stall_;
  RateLimitStage rate_;
  StatusGate gate_;
};

// What a body into a file goes through ahead of its own stages.
struct FileRules {
  bool takesWhole = true;          // false: a request for ranges, whose 200 is not read
  RateLimit* rateLimit = nullptr;  // null: no limit
  StallRule stall{};               // windowMs 0: no stall watch
  StallWatch::Clock clock = nullptr;
  int64_t bodyLimit = kNoBodyLimit;  // the most body bytes taken
};

// Status gate, rate limit, quit watch, stall watch and the gathering into
// chunks, in this order, in front of next.
class FileChainFront {
 public:
  FileChainFront(BodyStage& next, const FileRules& rules)
      : chunks_(next, rules.bodyLimit),
        stall_(chunks_, rules.stall, rules.clock),
        quit_(stall_),
        rate_(quit_, rules.rateLimit, &stall_),
        gate_(rate_, rules.takesWhole) {}

  BodyStage& First() { return gate_; }

 private:
  ChunkGather chunks_;
  StallWatch stall_;
  QuitWatch quit_;
  RateLimitStage rate_;
  StatusGate gate_;
};
