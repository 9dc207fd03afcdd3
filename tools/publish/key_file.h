// The signing key file of the publishing tool:
// "VORAND-KEY1\n<64 hex private scalar d>\n<128 hex public X||Y>\n".
#pragma once

#include <cstdint>
#include <string>

struct SigningKey {
  uint8_t privateKey[32] = {};
  uint8_t publicKey[64] = {};  // X then Y, big-endian
};

// Lowercase hex of the bytes.
std::string HexOf(const uint8_t* bytes, size_t size);

// Decodes exactly 2 * size hex characters (either case); false otherwise.
bool DecodeHexText(const std::string& text, uint8_t* out, size_t size);

// The file's text for a key.
std::string KeyFileText(const SigningKey& key);

// Parses the text of a key file (a CR before each line feed and a missing last
// line feed are tolerated). Empty on success, otherwise what is wrong.
std::string ParseKeyFile(const std::string& text, SigningKey* key);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::u16string& path, std::string* data);

// A public key as given on the command line (--next-key): 128 hex characters
// (X then Y) as keygen prints them, or the name of a file that holds them (the
// public key file, "keygen --out K > K.pub") or of a key file, whose public
// half is taken. Empty on success, otherwise what is wrong.
std::string ReadPublicKeyArgument(const std::string& argument, uint8_t publicKey[64]);
