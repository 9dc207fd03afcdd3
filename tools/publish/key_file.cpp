/*
 * Converts a signing key between its text form and raw bytes, and reads the public keys named on
 * the command line. HexOf and DecodeHexText are the two directions of one coding, and KeyFileText
 * and ParseKeyFile build the three-line key file on them. ReadPublicKeyArgument tries its argument
 * as hex first and as a file name second, then tells a key file from a bare public key by the
 * magic at the start of the text.
 */
#include "tools/publish/key_file.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/fs.h"
#include "tools/publish/tool_paths.h"

namespace {

constexpr char kKeyMagic[] = "VORAND-KEY1";

// The value of one digit, 0 to 15, or -1 for another character, on which DecodeHexText gives up.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexOf(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

bool DecodeHexText(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // High digit first: "a7" gives 10 << 4 | 7 = 167. When a later pair fails, the bytes before it
    // are already in out.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

std::string KeyFileText(const SigningKey& key) {
  return std::string(kKeyMagic) + "\n" + HexOf(key.privateKey, 32) + "\n" +
         HexOf(key.publicKey, 64) + "\n";
}

std::string ParseKeyFile(const std::string& text, SigningKey* key) {
  std::vector<std::string> lines;
  size_t start = 0;
  // At most four lines are split off and three are used, so text after the third is not checked. A
  // final line feed adds no empty line.
  while (start < text.size() && lines.size() < 4) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kKeyMagic) return "not a key file (it must begin with VORAND-KEY1)";
  if (lines.size() < 3) return "the key file is cut short";
  if (!DecodeHexText(lines[1], key->privateKey, 32))
    return "the second line is not 64 hexadecimal characters (the private key)";
  if (!DecodeHexText(lines[2], key->publicKey, 64))
    return "the third line is not 128 hexadecimal characters (the public key)";
  return "";
}

bool ReadWholeFile(const std::u16string& path, std::string* data) {
  plat::File file;
  if (!file.Open(path, plat::OpenMode::ReadShared)) return false;
  data->clear();
  char buffer[65536];
  for (;;) {
    int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    data->append(buffer, static_cast<size_t>(n));
  }
}

std::string ReadPublicKeyArgument(const std::string& argument, uint8_t publicKey[64]) {
  if (DecodeHexText(argument, publicKey, 64)) return "";
  std::string text;
  if (!ReadWholeFile(ToolFilePath(argument), &text)) {
    return "\"" + argument + "\" is neither 128 hexadecimal characters (a public key) nor a "
           "file that can be read";
  }
  // sizeof counts the terminating zero as well, so 11 characters are compared here.
  if (text.compare(0, sizeof kKeyMagic - 1, kKeyMagic) == 0) {
    SigningKey key;
    std::string problem = ParseKeyFile(text, &key);
    std::fill(std::begin(key.privateKey), std::end(key.privateKey), 0);
    if (!problem.empty()) return "\"" + argument + "\": " + problem;
    std::copy(std::begin(key.publicKey), std::end(key.publicKey), publicKey);
    return "";
  }
  // DecodeHexText wants exactly 128 characters, so a single line feed left at the end would make
  // it refuse the key.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (!DecodeHexText(text, publicKey, 64)) {
    return "\"" + argument + "\" holds no public key (128 hexadecimal characters, as keygen "
           "prints them)";
  }
  return "";
}
