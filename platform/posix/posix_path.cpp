#include "platform/posix/posix_path.h"

#include <cerrno>

namespace plat::posix {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high and a low surrogate join into one character: D83D DE00 gives 10000 + F400 + 200 =
    // 1F600. An unpaired one becomes U+FFFD, since UTF-8 cannot carry it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char b = bytes[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // Length 0 marks bytes that cannot start a character: continuation bytes, and C0 and C1, which
    // could only begin overlong forms.
    int length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    char32_t c = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
    int taken = 1;
    bool valid = length != 0;
    for (; valid && taken < length; ++taken) {
      if (i + taken >= n || (bytes[i + taken] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (bytes[i + taken] & 0x3F);
    }
    // Overlong forms and encoded surrogates are refused; otherwise E0 80 AF would decode to 2F and
    // pass for a "/".
    if (valid && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                  (length == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
      valid = false;
    }
    if (valid) {
      AppendUtf16(out, c);
      i += length;
    } else {
      out += u'\xFFFD';
      // Skips only the bytes accepted so far, so the one that broke the sequence is read afresh:
      // E2 82 41 gives U+FFFD, then "A".
      i += taken > 1 ? taken : 1;
    }
  }
  return out;
}

std::string NativePath(const std::u16string& path) {
  // A null inside the path would end the C string early and name a different file, so the result
  // is empty instead.
  if (path.find(u'\0') != std::u16string::npos) return {};
  std::string native = ToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::u16string PortablePath(const std::string& path) {
  std::u16string portable = FromUtf8(path);
  for (char16_t& c : portable) {
    if (c == u'/') c = u'\\';
  }
  return portable;
}

bool ToNative(const std::u16string& path, std::string* native) {
  *native = NativePath(path);
  if (!native->empty()) return true;
  errno = ENOENT;
  return false;
}

}  // namespace plat::posix
