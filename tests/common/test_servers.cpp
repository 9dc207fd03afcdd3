/*
 * Tells the tests where their shared servers are and lets them steer the fault server.
 * LoadTestServers fills a TestServers from the JSON file and has to succeed first, because the
 * other calls read its URLs and file list. ProgramFaultServer and FaultServerRequests both go
 * through FaultGet, which opens a new session for each request and reports an unreachable server
 * as status 0.
 */
#include "common/test_servers.h"

#include <cstdio>
#include <cstdlib>

#include "base/json.h"
#include "base/text.h"
#include "net/http_session.h"
#include "platform/fs.h"

namespace {

bool ReadWholeFile(const std::u16string& path, std::string* text) {
  std::FILE* file = plat::OpenStream(path, "rb");
  if (!file) return false;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  std::fclose(file);
  return true;
}

// GET on the fault server; the status, 0 when it cannot be reached.
int FaultGet(const TestServers& servers, const std::u16string& path, std::string* body) {
  HttpSession session;
  if (!session.Open(servers.faultUrl)) return 0;
  int status = GetToMemory(session, {.path = path, .fresh = true}, body, 16u << 20);
  session.Close();
  return status;
}

}  // namespace

const TestServerFile* TestServers::Find(const std::string& name) const {
  for (const TestServerFile& file : files) {
    // The pointer refers into files, so it is valid only until that vector changes or a new load
    // clears it.
    if (file.name == name) return &file;
  }
  return nullptr;
}

std::u16string HostPath(const std::string& posixPath) {
  std::u16string path = Utf8ToWide(posixPath);
  for (char16_t& unit : path) {
    if (unit == u'/') unit = u'\\';
  }
#ifdef _WIN32
  // The separators are already turned, so a rooted path is known by its leading backslash; a
  // relative path gets no drive.
  if (!path.empty() && path[0] == u'\\') path = u"Z:" + path;
#endif
  return path;
}

bool LoadTestServers(TestServers* out) {
  const char* name = std::getenv("VORAND_TEST_SERVERS");
  if (!name || !*name) return false;
  std::string text;
  if (!ReadWholeFile(HostPath(name), &text)) return false;
  JsonValue root;
  if (!JsonParse(text, root) || root.kind != JsonKind::Object) return false;
  out->nginxUrl = Utf8ToWide(root.Member("nginx").AsString());
  out->faultUrl = Utf8ToWide(root.Member("fault").AsString());
  out->nginxTlsUrl = Utf8ToWide(root.Member("nginx_tls").AsString());
  out->root = HostPath(root.Member("root").AsString());
  out->files.clear();
  for (const JsonMember& member : root.Member("files").members) {
    TestServerFile file;
    file.name = member.key;
    file.size = member.value.Member("size").AsInt64();
    file.sha256 = member.value.Member("sha256").AsString();
    out->files.push_back(file);
  }
  // The TLS URL may be empty and the load still succeeds. On false here, out has already been
  // overwritten.
  return !out->nginxUrl.empty() && !out->faultUrl.empty();
}

bool ProgramFaultServer(const TestServers& servers, const std::string& query) {
  std::string body;
  // The query goes into the URL as given, so a value holding & or % must be percent-encoded
  // beforehand, as ProgramFaultRoute does.
  return FaultGet(servers, u"/__control?" + Utf8ToWide(query), &body) == 200;
}

std::string FaultServerRequests(const TestServers& servers, const std::string& path) {
  std::string body;
  if (FaultGet(servers, u"/__requests?path=" + Utf8ToWide(path), &body) != 200) return std::string();
  return body;
}
