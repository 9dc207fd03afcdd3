#include "net/shown_address.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressWithoutSecrets, HidesTheUserInformationOnly) {
  const struct {
    const char16_t* address;
    const char16_t* shown;
  } cases[] = {
      {u"https://patch.example.com", u"https://patch.example.com"},
      {u"https://user:secret@patch.example.com/base", u"https://***@patch.example.com/base"},
      {u"http://user@127.0.0.1:8080", u"http://***@127.0.0.1:8080"},
      {u"http://a@b:pass@host/x", u"http://***@host/x"},  // the last "@" ends it
      {u"http://host/path@not-user-information", u"http://host/path@not-user-information"},
      {u"http://host?to=a@b", u"http://host?to=a@b"},
      {u"http://host#a@b", u"http://host#a@b"},
      {u"user:secret@host", u"***@host"},  // no scheme: refused later, still hidden
      {u"ftp://user:secret@[::1]:21/x", u"ftp://***@[::1]:21/x"},
      {u"@", u"***@"},
      {u"", u""},
      {u"not an address", u"not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressWithoutSecrets(c.address), c.shown);
  }
}

}  // namespace
