#include "net/shown_address.h"

std::u16string AddressWithoutSecrets(const std::u16string& address) {
  // The authority starts after "scheme://"; a text without a scheme is taken
  // from its start, so that "user:secret@host" is hidden too.
  size_t start = address.find(u"://");
  start = start == std::u16string::npos ? 0 : start + 3;
  size_t end = address.find_first_of(u"/?#", start);
  if (end == std::u16string::npos) end = address.size();
  const size_t at = address.rfind(u'@', end == 0 ? 0 : end - 1);
  if (at == std::u16string::npos || at < start || at >= end) return address;
  return address.substr(0, start) + u"***" + address.substr(at);
}
