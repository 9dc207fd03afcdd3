#include "net/shown_address.h"

#include <gtest/gtest.h>

#include <string>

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
      {u"user:secret@host", u"***@host"},  // no scheme: refused later, still hidden
      {u"ftp://user:secret@[::1]:21/x", u"ftp://***@[::1]:21/x"},
      {u"http://host:8080/base", u"http://host:8080/base"},
      {u"@", u"***@"},
      {u"", u""},
      {u"not an address", u"not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressWithoutSecrets(c.address), c.shown);
  }
}

// Passwords that hold what ends an authority, and schemes that are no scheme:
// the shown form never holds a piece of the password. An "@" in a path or
// query cannot be told from one in a password, so it hides what comes before.
TEST(AddressWithoutSecrets, HostileAddressesShowNoSecret) {
  const struct {
    const char16_t* address;
    const char16_t* shown;
    const char16_t* secret;
  } cases[] = {
      {u"http://bob:s3cr/t@host:3128", u"http://***@host:3128", u"s3cr"},
      {u"https://bob:pa/ss@patch.example.com/base", u"https://***@patch.example.com/base", u"pa/"},
      {u"http://bob:pa?ss@host/x", u"http://***@host/x", u"pa"},
      {u"http://bob:pa#ss@host/x", u"http://***@host/x", u"pa"},
      {u"http://bob:p@ss@host/x", u"http://***@host/x", u"p@s"},
      {u"http://bob:a/b@c@host/x", u"http://***@host/x", u"a/b"},  // "/" and "@" together
      {u"http://bob:a/b@c?d#e@host:1/x", u"http://***@host:1/x", u"c?d"},
      {u"htp://bob:plainpass@127.0.0.1:3128", u"htp://***@127.0.0.1:3128", u"plainpass"},
      {u"bob:plainpass@127.0.0.1:3128", u"***@127.0.0.1:3128", u"plainpass"},
      {u"http:/bob:plainpass@host", u"***@host", u"plainpass"},  // one slash: no scheme
      {u"bob:a://b@host", u"***@host", u"bob"},                    // "://" in the password
      {u"HTTP://bob:pw%40x@host", u"HTTP://***@host", u"pw"},
      {u"http://host/path@not-user-information", u"http://***@not-user-information", u"path"},
      {u"http://host?to=a@b", u"http://***@b", u"to=a"},
  };
  for (const auto& c : cases) {
    const std::u16string shown = AddressWithoutSecrets(c.address);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(shown.find(c.secret), std::u16string::npos);
  }
}

// libcurl and WinHTTP texts as the session hands them on: the configured
// addresses' secrets go, wherever and however the library wrote them.
TEST(TextWithoutSecrets, TakesSecretsOutOfALibrarysText) {
  const std::u16string proxy = u"htp://bob:pl/ain?pa#ss@127.0.0.1:9";
  const std::u16string patch = u"http://eve:pa%2Fss@127.0.0.1:1/base";
  const struct {
    const char16_t* text;
    const char16_t* written;
  } cases[] = {
      {u"Unsupported proxy scheme for 'htp://bob:pl/ain?pa#ss@127.0.0.1:9'",
       u"Unsupported proxy scheme for 'htp://***@127.0.0.1:9'"},
      {u"Could not resolve proxy: bob", u"Could not resolve proxy: ***"},  // the user name
      {u"login pl/ain?pa#ss refused", u"login *** refused"},               // the password alone
      {u"user eve:pa/ss denied", u"user *** denied"},                      // percent-decoded
      {u"redirect to http://joe:x/y@elsewhere failed",                     // an unknown address
       u"redirect to http://***@elsewhere failed"},
      {u"Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server",
       u"Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextWithoutSecrets(c.text, {patch, proxy, u""}), c.written);
  }
}

}  // namespace
