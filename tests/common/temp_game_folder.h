// A fresh game folder under the system's temporary folder for one test:
// GameFolder points at it (with its trailing "\") while the object lives, and
// the folder is removed afterwards. Also a capture of launcher.log lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/process_values.h"

class TempGameFolder {
 public:
  TempGameFolder() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("vorand-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        root_ = candidate;
        break;
      }
    }
    savedFolder_ = GameFolder;
    GameFolder = ToGamePath(root_) + u"\\";
  }
  ~TempGameFolder() {
    GameFolder = savedFolder_;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempGameFolder(const TempGameFolder&) = delete;
  TempGameFolder& operator=(const TempGameFolder&) = delete;

  std::filesystem::path Path(const std::string& name) const { return root_ / name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(Path(name).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  // Moves the file's last-write time by the given amount from now.
  void SetAge(const std::string& name, std::chrono::seconds age) const {
    std::filesystem::last_write_time(
        Path(name), std::filesystem::file_time_type::clock::now() - age);
  }

  // The folder as the launcher writes paths: UTF-16 with "\" separators.
  static std::u16string ToGamePath(const std::filesystem::path& path) {
    std::u16string text;
#ifdef _WIN32
    for (wchar_t c : path.wstring()) text.push_back(static_cast<char16_t>(c));
#else
    for (char c : path.string()) text.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
#endif
    return text;
  }

 private:
  std::filesystem::path root_;
  std::u16string savedFolder_;
};

// Points LogStream at a temporary file while it lives; Lines() gives the
// messages without their time stamps. The lines are read through a stream of
// their own, so a worker thread that logs meanwhile never moves the reader.
class LogCapture {
 public:
  LogCapture() : saved_(LogStream) {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      path_ = base / ("vorand-log-" + std::to_string(random()) + ".log");
      if (std::filesystem::exists(path_)) continue;
      file_ = std::fopen(path_.string().c_str(), "ab");
    }
    LogStream = file_;
  }
  ~LogCapture() {
    LogStream = saved_;
    if (file_) std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    if (!file_) return lines;
    std::fflush(file_);
    std::FILE* reader = std::fopen(path_.string().c_str(), "rb");
    if (!reader) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, reader)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const size_t space = line.find(' ');
      lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    std::fclose(reader);
    return lines;
  }

 private:
  std::FILE* saved_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};
