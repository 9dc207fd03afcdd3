// Fetching small files from the store's packs (packs/<sha256>, each member its
// own zlib stream; update/manifest.h). The files of a plan that share a pack
// are fetched together: the whole pack in one request when that costs no more
// than its wanted members (a first install), otherwise the wanted members by
// range, neighbours merged where the gap costs less than a request
// (update/range_cost.h), one range per request. A pack's bytes are never
// trusted as such: each member is decoded into its file's temporary file,
// never past the listed size, and checked against the listed size and digest
// before it is moved into place; a member that fails leaves its file to the
// plain download.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "update/fetch/range_cost.h"
#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class HttpSession;

// One request of a pack: its object whole or one range of it, and the plan
// entries whose members it holds.
struct PackRequest {
  uint32_t pack = 0;            // number in Manifest::packs
  bool whole = false;           // the whole object; range is then all of it
  ByteRange range;              // of the pack object
  std::vector<size_t> members;  // plan numbers, ascending
};

// The requests for the plan entries that may come from packs (eligible[i]
// for plan[i]), in the order of their first member; every eligible entry of a
// known pack is in exactly one request.
std::vector<PackRequest> PlanPackRequests(const std::vector<const ManifestEntry*>& plan,
                                          const std::vector<bool>& eligible,
                                          const std::vector<PackObject>& packs,
                                          const LinkCost& link);

// The bytes of one request: true with *bytes the answer and *base the pack
// offset of its first byte. A range answered with 200 (a server that ignores
// ranges) keeps the whole object, which is never more than the pack's listed
// size. False with *why for the log.
bool FetchPackBytes(HttpSession& session, const PackObject& pack, const PackRequest& request,
                    std::string* bytes, int64_t* base, bool* ignoredRange, std::u16string* why);

// Decodes one member (data, length bytes) into the entry's temporary file
// through the part writer and moves it into place once it holds exactly the
// listed size and digest: Placed; Failed when the verified file could not be
// moved into place (why as DownloadFile's error); TryNextSource with what was
// wrong, the file then being downloaded on its own. sharedBytes grows with the
// decoded bytes; a member that is not placed takes them back.
PartOutcome PlaceMember(const ManifestEntry& entry, const uint8_t* data, size_t length,
                        std::atomic<int64_t>& sharedBytes);

// The first 16 hexadecimal characters of the pack's digest, for the log.
std::u16string PackShownName(const PackObject& pack);
