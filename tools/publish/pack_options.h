// pack's command line read into its options: every value checked, the first
// problem said in the words of the usage message.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/publish/pack.h"

using OptionValues = std::map<std::string, std::vector<std::string>>;

// Fills *options from the parsed values (--game, --store, --key and --build
// are there); empty, or what is wrong.
std::string PackOptionsFrom(OptionValues& values, PackOptions* options);

// A --clean-dir folder with "\" between its names and no separator at either
// end into *out; empty, or what is wrong with it.
std::string CleanDirText(const std::string& argument, std::string* out);
