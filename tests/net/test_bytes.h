// Bodies the net tests send and compare, shared by their programs.
#pragma once

#include <cstddef>
#include <string>

// The bytes 0, 1, ... 250, 0, 1, ...: the content of the served big.bin.
std::string PatternBytes(size_t size);

std::string Sha256Hex(const std::string& data);
