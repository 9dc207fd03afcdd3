#include "net/shown_address.h"

#include <algorithm>

namespace {

bool IsSchemeText(const std::u16string& text) {
  if (text.empty()) return false;
  for (char16_t unit : text) {
    const bool letter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    const bool digit = unit >= u'0' && unit <= u'9';
    if (!letter && !digit && unit != u'+' && unit != u'-' && unit != u'.') return false;
  }
  return true;
}

// Where the user information would begin: after "scheme://", else at 0.
size_t AuthorityStart(const std::u16string& address) {
  const size_t mark = address.find(u"://");
  if (mark == std::u16string::npos || !IsSchemeText(address.substr(0, mark))) return 0;
  return mark + 3;
}

int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// "%XX" as the byte it stands for (a unit of the same value), the rest as is.
std::u16string PercentDecoded(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == u'%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char16_t>(high * 16 + low);
    i += 2;
  }
  return out;
}

void ReplaceAll(std::u16string* text, const std::u16string& piece, const std::u16string& with) {
  if (piece.empty() || piece == with) return;
  for (size_t at = text->find(piece); at != std::u16string::npos;
       at = text->find(piece, at + with.size()))
    text->replace(at, piece.size(), with);
}

// The pieces of the addresses' user information, longest first, so that a
// password inside the whole user information does not leave the user name:
// the whole, the password and the user name, as written and percent-decoded.
std::vector<std::u16string> SecretPieces(const std::vector<std::u16string>& addresses) {
  std::vector<std::u16string> pieces;
  for (const std::u16string& address : addresses) {
    const std::u16string userInformation = UserInformation(address);
    if (userInformation.empty()) continue;
    const size_t colon = userInformation.find(u':');
    const std::u16string password =
        colon == std::u16string::npos ? std::u16string() : userInformation.substr(colon + 1);
    // A user name of one or two units would blot out letters of every text.
    std::u16string user = userInformation.substr(0, colon);
    if (user.size() < 3) user.clear();
    for (const std::u16string& piece : {userInformation, password, user}) {
      if (piece.empty()) continue;
      pieces.push_back(piece);
      pieces.push_back(PercentDecoded(piece));
    }
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  return pieces;
}

// Quotes and white space end a word of a library's text; an address in it is
// one word (libcurl quotes the ones it echoes).
bool EndsWord(char16_t unit) {
  return unit <= u' ' || unit == u'\'' || unit == u'"' || unit == u'`' || unit == u'<' ||
         unit == u'>';
}

// Every word of the text that holds an "@" in its shown form.
std::u16string WordsWithoutSecrets(const std::u16string& text) {
  std::u16string out;
  size_t at = 0;
  while (at < text.size()) {
    if (EndsWord(text[at])) {
      out += text[at++];
      continue;
    }
    size_t end = at;
    while (end < text.size() && !EndsWord(text[end])) ++end;
    out += AddressWithoutSecrets(text.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

std::u16string UserInformation(const std::u16string& address) {
  const size_t start = AuthorityStart(address);
  const size_t at = address.rfind(u'@');
  if (at == std::u16string::npos || at < start) return std::u16string();
  return address.substr(start, at - start);
}

std::u16string AddressWithoutSecrets(const std::u16string& address) {
  const size_t start = AuthorityStart(address);
  const size_t at = address.rfind(u'@');
  if (at == std::u16string::npos || at < start) return address;
  return address.substr(0, start) + u"***" + address.substr(at);
}

std::u16string TextWithoutSecrets(const std::u16string& text,
                                  const std::vector<std::u16string>& addresses) {
  std::u16string out = text;
  for (const std::u16string& address : addresses) {
    if (!UserInformation(address).empty()) ReplaceAll(&out, address, AddressWithoutSecrets(address));
  }
  for (const std::u16string& piece : SecretPieces(addresses)) ReplaceAll(&out, piece, u"***");
  return WordsWithoutSecrets(out);
}
