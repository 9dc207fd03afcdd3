/*
 * Builds the inputs of download tests and reads back what the fault server recorded. EntryFor
 * hashes content through Sha256Of to describe it as a listed file, while ServeBody escapes the
 * same kind of content into a query that programs the server's answer. RangesAsked turns the
 * recorded requests into strings a test can compare. SignedEnvelope needs no server: it signs a
 * body with a key read from the build folder.
 */
#include "update/download_support.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/json.h"
#include "base/text.h"
#include "net/sha256.h"
#include "platform/crypto.h"

std::string Sha256Of(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

ManifestEntry EntryFor(std::string_view path, const std::string& content) {
  ManifestEntry entry;
  entry.path = path;
  entry.size = static_cast<int64_t>(content.size());
  entry.sha256 = DigestFromHex(Sha256Of(content));
  return entry;
}

std::string TextContent(size_t size, char seed) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string data(size, ' ');
  // The i / 61 term keeps the text from repeating every 62 bytes: with seed 0, byte 0 is 'a', but
  // byte 62 has index (434 + 1) % 62 = 1, which is 'b'.
  for (size_t i = 0; i < size; ++i) data[i] = kAlphabet[(i * 7 + i / 61 + seed) % 62];
  return data;
}

std::string QueryEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because std::isalnum is undefined for most negative values and c >> 4 must stay
  // within 0 to 15 to index kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string UniquePrefix(const std::string& label) {
  std::random_device random;
  return "/" + label + "-" + std::to_string(random()) + std::to_string(random());
}

bool ServeBody(const TestServers& servers, const std::string& path, const std::string& body,
               const std::string& extra) {
  // extra goes in unescaped, since its "&" and "=" have to keep separating parameters; callers
  // escape the values inside it.
  return ProgramFaultServer(servers, "path=" + QueryEscape(path) + "&body=" + QueryEscape(body) +
                                         extra);
}

std::vector<std::string> RangesAsked(const TestServers& servers, const std::string& path) {
  std::vector<std::string> ranges;
  JsonValue list;
  // An answer that can't be parsed gives a marker, so it can't pass for an empty list of requests.
  if (!JsonParse(FaultServerRequests(servers, path), list)) return {"(no record)"};
  for (const JsonValue& request : list.items) ranges.push_back(request.Member("range").AsString());
  return ranges;
}

namespace {

bool DecodeHex(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() < 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

}  // namespace

std::string SignedEnvelope(const std::string& body) {
  std::string keyFile = VORAND_BINARY_DIR "/dev-manifest.key";
#ifdef _WIN32
  keyFile = WideToUtf8(HostPath(keyFile));
#endif
  std::FILE* file = std::fopen(keyFile.c_str(), "rb");
  if (!file) return {};
  char line[3][300] = {};
  for (auto& text : line) {
    if (!std::fgets(text, sizeof text, file)) text[0] = 0;
  }
  std::fclose(file);
  uint8_t privateKey[32], publicKey[64], digest[32], signature[64];
  // A line that fgets could not read is empty here, so it fails the header comparison or
  // DecodeHex's length check (64 digits for the private key, 128 for the public one).
  if (std::string(line[0]) != "VORAND-KEY1\n" || !DecodeHex(line[1], privateKey, 32) ||
      !DecodeHex(line[2], publicKey, 64) || !plat::Sha256Once(body.data(), body.size(), digest) ||
      !plat::P256Sign(privateKey, publicKey, digest, signature)) {
    return {};
  }
  std::string envelope = "VORAND-SIG1 ";
  for (uint8_t byte : signature) {
    static const char kHex[] = "0123456789abcdef";
    envelope.push_back(kHex[byte >> 4]);
    envelope.push_back(kHex[byte & 15]);
  }
  return envelope + "\n" + body;
}
