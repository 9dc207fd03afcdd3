// Programs one route of the shared fault server with an answer body of any
// bytes (percent-encoded into the control query).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "common/test_servers.h"

inline std::string PercentEncoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A route answering `status` with `body`, or following `mode` ("status:503").
inline bool ProgramFaultRoute(const TestServers& servers, const std::string& path, int status,
                              const std::string& body, const std::string& mode = "") {
  std::string query = "path=" + PercentEncoded(path) + "&status=" + std::to_string(status) +
                      "&body=" + PercentEncoded(body);
  if (!mode.empty()) query += "&mode=" + PercentEncoded(mode);
  return ProgramFaultServer(servers, query);
}

// A path prefix of the running test's own, new in every run, so that routes
// and recorded requests of earlier runs against the same servers never mix in.
inline std::string FreshRoutePrefix(const std::string& component) {
  static std::mt19937 random{std::random_device{}()};
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return "/" + component + "/" + test + "/" + std::to_string(random());
}
