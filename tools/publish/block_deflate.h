// Deflating a large content on several cores at once, as pigz does: the
// content is cut into blocks, each block is a raw deflate stream of its own
// primed with the 32 KiB before it and ended with a sync flush (the last with
// the stream's end), so that the blocks one after the other, between a zlib
// header and the Adler-32 of the whole content, are one zlib stream that any
// inflater reads. Priming keeps the size within a fraction of a per cent of
// one stream made on one core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kDeflateBlockBytes = 1 << 20;
constexpr size_t kDeflateWindowBytes = 32 * 1024;

// The two bytes that begin a zlib stream of deflate level 6 (the default).
std::string ZlibHeader();
// The four bytes that end a zlib stream: the content's Adler-32, big-endian.
std::string ZlibTrailer(uint32_t adler);

// Appends the raw deflate blocks of data (cut into blocks of
// kDeflateBlockBytes, compressed on up to threads cores) to *out; the first
// block is primed with window (the end of what came before, at most
// kDeflateWindowBytes; empty at the content's start), each other with the end
// of the block before it. last: data ends the content, and its last block
// ends the stream. cuts: offsets into data (increasing, each in (0, size])
// where the stream is to reach a sync point, every byte before it decodable
// from the bytes before it; the offset in *out of each is appended to *cutAt
// (one at data's end of the last block falls at the stream's final block's
// end). False when zlib fails.
bool DeflateBlocks(const uint8_t* data, size_t size, const std::string& window, bool last,
                   int threads, int level, std::string* out,
                   const std::vector<size_t>& cuts = {}, std::vector<size_t>* cutAt = nullptr);
