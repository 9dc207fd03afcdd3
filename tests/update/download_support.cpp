#include "update/download_support.h"

#include <cctype>
#include <random>

#include "base/json.h"
#include "base/text.h"
#include "net/sha256.h"

std::string Sha256Of(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

std::string TextContent(size_t size, char seed) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string data(size, ' ');
  for (size_t i = 0; i < size; ++i) data[i] = kAlphabet[(i * 7 + i / 61 + seed) % 62];
  return data;
}

std::string QueryEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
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
  return ProgramFaultServer(servers, "path=" + QueryEscape(path) + "&body=" + QueryEscape(body) +
                                         extra);
}

std::vector<std::string> RangesAsked(const TestServers& servers, const std::string& path) {
  std::vector<std::string> ranges;
  JsonValue list;
  if (!JsonParse(FaultServerRequests(servers, path), list)) return {"(no record)"};
  for (const JsonValue& request : list.items) ranges.push_back(request.Member("range").AsString());
  return ranges;
}
