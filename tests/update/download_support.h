// Helpers of the update engine's tests that talk to the shared test servers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/test_servers.h"
#include "update/list/manifest.h"

// SHA-256 of bytes in memory, as hex.
std::string Sha256Of(const std::string& data);

// A listed entry for the content at path: its size and digest.
ManifestEntry EntryFor(std::string_view path, const std::string& content);

// Letters and digits (so that the fault server can take them in a query),
// different for each seed.
std::string TextContent(size_t size, char seed = 0);

// Percent-escapes everything but unreserved characters and "/".
std::string QueryEscape(const std::string& text);

// "/<label>-<random>": a path of the fault server no other test uses.
std::string UniquePrefix(const std::string& label);

// Programs the fault server to answer the path (or, ending in "/", every path
// below it) with the body; extra is appended to the query ("&mode=...").
bool ServeBody(const TestServers& servers, const std::string& path, const std::string& body,
               const std::string& extra = "");

// The Range header of each recorded request for the path, oldest first
// (empty for none).
std::vector<std::string> RangesAsked(const TestServers& servers, const std::string& path);

// The file list body wrapped in a "VORAND-SIG1 " envelope signed with the
// build's development key (<build>/dev-manifest.key); empty when the key
// cannot be read.
std::string SignedEnvelope(const std::string& body);
