// Command-line paths and messages of the publishing tool.
#pragma once

#include <string>

// A path given on the command line (UTF-8, "/" or "\") as a platform path
// with "\" between folders.
std::u16string ToolFilePath(const std::string& argument);
// The same for a folder, ending in "\".
std::u16string ToolFolderPath(const std::string& argument);

// The text between double quotes, for messages that name a path.
std::string InQuotes(const std::string& text);
std::string InQuotes(const std::u16string& text);

// Writes "vorand-publish: " + message + "\n" to stderr.
void Complain(const std::string& message);

// Creates the folder (ending in "\") and its missing parents; true when it
// exists afterwards.
bool MakeFolders(const std::u16string& folder);
