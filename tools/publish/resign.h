// vorand-publish resign: signs the store's current file list again with a new
// expiry time (and, when asked, other announced keys), without reading the
// game folder or touching the store's objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ResignOptions {
  std::u16string store;  // folder, ending in "\"
  std::u16string keyFile;
  std::string storeShown, keyFileShown;  // as given, for messages
  int64_t expiresDays = 0;               // after the new created; 0: the list expires no more
  bool nextKeysGiven = false;            // otherwise the list's announced keys stay
  std::vector<std::string> nextKeys;     // 128 lowercase hex each
};

// The help of the resign command.
extern const char kResignHelp[];

// The values of --expires (at most one) and of every --next-key, as pack and
// resign take them. Empty on success, otherwise the usage problem.
std::string ExpiryAndKeys(const std::vector<std::string>& expires,
                          const std::vector<std::string>& keys, int64_t* expiresDays,
                          std::vector<std::string>* nextKeys);

// The options of resign from the command line's values (--store, --key,
// --expires, every --next-key, --no-next-keys). Empty on success, otherwise
// the usage problem.
std::string ReadResignOptions(const std::string& store, const std::string& keyFile,
                              const std::vector<std::string>& expires,
                              const std::vector<std::string>& nextKeys, bool noNextKeys,
                              ResignOptions* options);

// The list's body with "created", "expires" and "nextKeys" replaced (written
// after "note", or first when there is none), every other member copied byte
// for byte in its place. Empty when the body is not one JSON object.
std::string BodyWithNewTimes(const std::string& body, int64_t created, int64_t expires,
                             const std::vector<std::string>& nextKeys);

// 0 when manifest.signed was signed anew; 1 when refused (the key does not
// verify the store's list, or the list is not one the launcher takes) or it
// could not be written; the message is on stderr.
int RunResign(const ResignOptions& options);
