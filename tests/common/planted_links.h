// Links planted by the tests that prove nothing is written through them: a
// folder beside the game folder with a canary tree, a snapshot of it to
// compare before and after, and the link maker.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>

// A throwaway folder outside the game folder, removed afterwards.
class OutsideFolder {
 public:
  OutsideFolder() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      auto candidate = base / ("vorand-outside-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) root_ = candidate;
    }
  }
  ~OutsideFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;

  std::filesystem::path Path(const std::string& name) const { return root_ / name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(Path(name).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Every entry below the folder with its kind, content, link target and
  // permissions; equal snapshots mean nothing there changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> seen;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const auto status = it->symlink_status();
      std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
      if (std::filesystem::is_symlink(status)) {
        what += "link " + std::filesystem::read_symlink(it->path(), error).string();
      } else if (std::filesystem::is_directory(status)) {
        what += "folder";
      } else {
        std::ifstream in(it->path(), std::ios::binary);
        what += "file " + std::string(std::istreambuf_iterator<char>(in), {});
      }
      seen[std::filesystem::relative(it->path(), root_).generic_string()] = what;
    }
    return seen;
  }

 private:
  std::filesystem::path root_;
};

// A symbolic link at `at` to `target`; false where the system refuses one
// (Windows without the right to make links).
inline bool PlantLink(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::error_code error;
  std::filesystem::create_directories(at.parent_path(), error);
  if (std::filesystem::is_directory(target)) {
    std::filesystem::create_directory_symlink(target, at, error);
  } else {
    std::filesystem::create_symlink(target, at, error);
  }
  return !error && std::filesystem::is_symlink(std::filesystem::symlink_status(at, error));
}
