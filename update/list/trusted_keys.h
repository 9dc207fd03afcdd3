// The keys the launcher takes signed file lists from: the one built in, and
// the ones the last list it took signed with and announced ("nextKeys"),
// kept in launcher.keys in the game folder. A list signed by a stored key is
// taken like one signed by the built-in key; a key that no taken list
// announced is never trusted. Each taken list replaces the stored keys with
// the key that signed it and the keys it announces (nothing, and no file, for
// a list of the built-in key that announces none), so a key drops out once a
// list signed by another key no longer names it (the built-in key stays).
#pragma once

#include <string>
#include <vector>

#include "net/manifest_signature.h"

// GameFolder + "launcher.keys".
std::u16string TrustedKeysFilePath();

struct StoredKeys {
  std::vector<PublicKey> keys;  // as stored, in order
  bool garbled = false;         // there, but a line is not 128 hexadecimal characters
  bool notOwn = false;          // a link, a hard link, a FIFO, a device, another user's file
  bool unreadable = false;      // there but not readable (held, a folder, no right)
};

// Reads launcher.keys: one public key a line, 128 hexadecimal characters (X
// then Y), a line feed after each (a CR before it tolerated). Never waits on
// what has the name; a file of any other form holds no key.
StoredKeys ReadStoredKeys();

// Writes the keys, one a line, through a temporary file beside launcher.keys,
// readable by the administrators only; an empty set removes the file. False
// when it could not be written.
bool SaveStoredKeys(const std::vector<PublicKey>& keys);

// The built-in key first, then the stored ones that are not it. Logs once per
// call when launcher.keys is there but unusable (it then adds no key).
std::vector<PublicKey> TrustedKeys();

// After a list signed by signer was taken: launcher.keys becomes signer and
// the announced keys (128 hexadecimal characters each), or goes when the
// signer is the built-in key and the list announces none; written only when
// that changes, with a log line naming by their fingerprints the keys newly
// trusted and the keys no longer trusted (the built-in key in neither).
void RememberAnnouncedKeys(const PublicKey& signer, const std::vector<std::string>& announced);

// The fingerprints of the keys, ", " between them.
std::u16string FingerprintsOf(const std::vector<PublicKey>& keys);
