/*
 * Turns command-line arguments into paths and creates folders. The trailing "\" that
 * ToolFolderPath adds is what MakeFolders relies on: it finds each parent by the separator that
 * follows it.
 */
#include "tools/publish/tool_paths.h"

#include <cstdio>

#include "base/text.h"
#include "platform/fs.h"

std::u16string ToolFilePath(const std::string& argument) {
  std::u16string path = Utf8ToWide(argument);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

std::u16string ToolFolderPath(const std::string& argument) {
  std::u16string path = ToolFilePath(argument);
  // An empty argument means the current folder and gives ".\", while "a/b" gives "a\b\". This also
  // keeps back() valid on the next line.
  if (path.empty()) path.assign(1, u'.');
  if (path.back() != u'\\') path += u'\\';
  return path;
}

std::string InQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string InQuotes(const std::u16string& text) { return InQuotes(WideToUtf8(text)); }

void Complain(const std::string& message) {
  std::fprintf(stderr, "vorand-publish: %s\n", message.c_str());
  std::fflush(stderr);
}

bool MakeFolders(const std::u16string& folder) {
  plat::FileAttributes attributes;
  // For "C:\a\b\" the parts are "C:", which is skipped, then "C:\a" and "C:\a\b". Parents come
  // first because each folder needs its parent.
  for (size_t end = folder.find(u'\\', 1); end != std::u16string::npos;
       end = folder.find(u'\\', end + 1)) {
    std::u16string part = folder.substr(0, end);
    if (part.empty() || part.back() == u':' || part == u"." || part == u"..") continue;
    if (!plat::QueryAttributes(part, &attributes)) plat::CreateFolder(part);
  }
  // The outcome of CreateFolder is not looked at above; this query decides. It cuts the last
  // character, so the folder must end in "\".
  return plat::QueryAttributes(folder.substr(0, folder.size() - 1), &attributes) &&
         attributes.directory;
}
