// A session's failure texts through the platform's own stack (libcurl, or
// WinHTTP under Wine) never hold the user information of its proxy or
// address, whatever the library echoes: a proxy on a closed port of
// 127.0.0.1, named in every hostile way.
#include <gtest/gtest.h>

#include <string>

#include "net/http_result.h"
#include "net/http_session.h"

namespace {

TEST(SessionSecrets, FailureTextsHoldNoPieceOfAProxysSecret) {
  const struct {
    const char16_t* proxy;
    const char16_t* secret;  // pieces of the password never to be seen
    const char16_t* other;
  } cases[] = {
      {u"htp://bob:plainpass@127.0.0.1:1", u"plainpass", u"bob"},
      {u"http://bob:s3cr/t@127.0.0.1:1", u"s3cr", u"bob"},
      {u"http://bob:pw1x?pw2y@127.0.0.1:1", u"pw1x", u"pw2y"},
      {u"http://bob:pw1x#pw2y@127.0.0.1:1", u"pw1x", u"pw2y"},
      {u"http://bob:pw1x/@pw2y@127.0.0.1:1", u"pw1x", u"pw2y"},
      {u"bob:pw1x%2Fpw2y@127.0.0.1:1", u"pw1x", u"pw2y"},
  };
  for (const auto& c : cases) {
    HttpSession session;
    session.proxy = c.proxy;
    session.timeoutMs = 2000;
    session.Open(u"http://127.0.0.1:1/base");
    std::string body;
    EXPECT_EQ(GetToMemory(session, HttpRequest{u"/x"}, &body, 100), kHttpTransportFailure);
    const std::u16string failure = session.LastFailure();
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(failure.find(c.secret), std::u16string::npos);
    EXPECT_EQ(failure.find(c.other), std::u16string::npos);
  }
}

}  // namespace
