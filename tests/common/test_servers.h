// The servers shared by a run of the unit tests (nginx and the fault server
// over a small fixed folder), as the ctest fixture describes them in the JSON
// file named by VORAND_TEST_SERVERS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestServerFile {
  std::string name;    // "hello.txt", "empty.bin", "big.bin"
  int64_t size = 0;
  std::string sha256;  // also served as "/files/" + sha256
};

struct TestServers {
  std::u16string nginxUrl;  // "http://127.0.0.1:PORT"
  std::u16string faultUrl;
  std::u16string nginxTlsUrl;  // "https://localhost:PORT", a certificate nothing trusts
  std::u16string root;      // the served folder, as this program opens it
  std::vector<TestServerFile> files;

  // The named file, or null.
  const TestServerFile* Find(const std::string& name) const;
};

// Reads the servers file; false when VORAND_TEST_SERVERS is unset or the file
// cannot be read (the test should then skip).
bool LoadTestServers(TestServers* out);

// A POSIX path of the test machine as this program opens it: "\" between
// folders, and under Wine on drive Z: ("/x/y" -> "Z:\x\y").
std::u16string HostPath(const std::string& posixPath);

// Programs the fault server with GET /__control?<query> (for example
// "path=/t/x&mode=endless"); true when it answered 200.
bool ProgramFaultServer(const TestServers& servers, const std::string& query);

// The fault server's record of the requests for a path (GET /__requests?path=),
// as JSON text; empty when it cannot be had.
std::string FaultServerRequests(const TestServers& servers, const std::string& path);

// In a test body: loads the servers into `servers` or skips the test.
#define VORAND_REQUIRE_TEST_SERVERS(servers)                                   \
  TestServers servers;                                                         \
  if (!LoadTestServers(&servers)) {                                            \
    GTEST_SKIP() << "no test servers (VORAND_TEST_SERVERS); run through ctest"; \
  }
