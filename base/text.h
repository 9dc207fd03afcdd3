// Text operations shared by every component: UTF-8 <-> UTF-16, size texts,
// lower-casing and digests in hexadecimal. UTF-16 text is std::u16string on every
// platform; UTF-8 bytes are std::string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes UTF-8; broken sequences become U+FFFD, zero bytes are kept.
std::u16string Utf8ToWide(std::string_view utf8);

// Appends the UTF-8 form of one code point (at most U+10FFFF; surrogate code
// points get their three-byte form).
void AppendUtf8(std::string& out, uint32_t codePoint);

// Encodes UTF-16 as UTF-8; a lone surrogate becomes the encoding of U+FFFD.
std::string WideToUtf8(std::u16string_view wide);

// "%.2f GB" from 2^30 bytes, "%.1f MB" from 2^20, "%lld B" below 1024 (but
// "0 KB" for none), otherwise "%.0f KB" (negative counts included).
std::u16string FormatSize(int64_t bytes);

// 64 lowercase hexadecimal characters as their 32 bytes; false for any other text.
bool LowerHexToBytes(std::string_view hex, uint8_t bytes[32]);
// The 32 bytes as 64 lowercase hexadecimal characters.
void BytesToLowerHex(const uint8_t bytes[32], char hex[64]);

// The text lowered unit by unit with the system's lower-case mapping; the
// length never changes.
std::u16string LowerCaseWide(std::u16string text);

// A whole number written as 1 to mostDigits decimal digits and nothing else
// (no sign, no space); -1 for any other text. mostDigits is at most 18.
int64_t PlainDecimal(std::u16string_view text, size_t mostDigits);
