// Finds the files of a game folder that a file list is made of.
#pragma once

#include <string>
#include <vector>

struct GameFile {
  std::u16string relative;  // "/" between folders, as the list will carry it
  std::u16string full;      // the folder followed by the path, "\" between folders
};

// What is wrong with one file or folder name for a launcher on Windows (a
// separator, a character Windows refuses, a trailing dot or space, a device
// name, text that is not valid Unicode); empty when the name can be carried.
std::string NameProblem(const std::u16string& name);

// Lists every file below the folder (ending in "\"), skipping every name of
// the launcher's own (base/own_names.h) and whatever matches one of the
// lowered exclusion patterns. Empty on success; otherwise the message that stops the pack,
// naming the path at fault. The files come sorted by their UTF-8 path.
std::string WalkGameFolder(const std::u16string& folder,
                           const std::vector<std::u16string>& loweredExcludes,
                           std::vector<GameFile>* files);
