/*
 * Checks which addresses count as safe to open, which of the reported, configured and built-in
 * addresses wins, and, outside Windows, that the winner reaches the system's opener unchanged. The
 * first two tests are tables of inputs and answers. The last runs OpenWebsite whole, so it first
 * prepares PATH, launcher.cfg and the shared Board, and puts PATH and Board back before its one
 * check.
 */
#include "launch/website_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "update/run/launcher_config.h"

namespace {

TEST(WebsiteLinkTest, SafeAddresses) {
  struct Case {
    std::u16string address;
    bool safe;
  } cases[] = {
      {u"https://www.example.com", true},
      {u"http://example.com/a/b?c=d&e=f#g~%20", true},
      {u"https://", true},
      {u"HTTPS://example.com", false},
      {u"ftp://example.com", false},
      {u"www.example.com", false},
      {u"https:/", false},
      {u"", false},
      {u"https://example.com/a b", false},
      {u"https://example.com/\"&calc", false},
      {u"https://example.com\\x", false},
      {u"https://example.com/^", false},
      {u"https://example.com/`", false},
      {u"https://example.com/<>", false},
      {u"https://example.com/|x", false},
      {u"https://example.com/\t", false},
      {u"https://example.com/\x7f", false},
      {u"https://ex\u00e1mple.com", false},
      {u"https://example.com/\u00a0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSafeWebAddress(c.address), c.safe) << WideToUtf8(c.address);
}

TEST(WebsiteLinkTest, ChoosesTheReportedAddressOnlyWhenItBelongsToTheWebsite) {
  const std::u16string builtIn = u"https://www.vorand.test";
  struct Case {
    const char* name;
    // A safe reported address wins if it equals the built-in one, continues it after a slash, or
    // equals the configured one; next comes a safe configured address, then the built-in one. A
    // bare prefix match would wrongly accept the longer host, where a dot follows instead of a
    // slash.
    std::u16string site, configured, chosen;
  } cases[] = {
      {"nothing reported yet", u"", u"https://cfg.test", u"https://cfg.test"},
      {"the built-in address itself", builtIn, u"https://cfg.test", builtIn},
      {"below the built-in address", builtIn + u"/news/1", u"https://cfg.test",
       builtIn + u"/news/1"},
      {"a longer host is not below it", builtIn + u".evil.test", u"https://cfg.test",
       u"https://cfg.test"},
      {"another host named in launcher.cfg", u"https://other.test", u"https://other.test",
       u"https://other.test"},
      {"another host not named there", u"https://other.test", u"https://cfg.test",
       u"https://cfg.test"},
      {"below the configured host is not enough", u"https://cfg.test/x", u"https://cfg.test",
       u"https://cfg.test"},
      {"unsafe even when configured", u"https://cfg.test/a b", u"https://cfg.test/a b", builtIn},
      {"unsafe below the built-in address", builtIn + u"/\"x", u"https://cfg.test",
       u"https://cfg.test"},
      {"non-ASCII reported", builtIn + u"/\u00e9", u"https://cfg.test", u"https://cfg.test"},
      {"configured without a scheme", u"", u"cfg.test", builtIn},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseWebsiteAddress(c.site, c.configured, builtIn), c.chosen) << c.name;
}

#ifndef _WIN32
// The address goes to xdg-open as one argument: a stand-in on PATH records it.
TEST(WebsiteLinkTest, OpensTheChosenAddressWithXdgOpen) {
  TempGameFolder folder;
  const auto bin = folder.Path("bin");
  const auto record = folder.Path("opened.txt");
  // The rename makes the record appear only once complete, so the wait below cannot read half a
  // line. "$#" shows whether the address was split.
  folder.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" +
                                   record.string() + ".tmp' && mv '" + record.string() +
                                   ".tmp' '" + record.string() + "'\n");
  std::filesystem::permissions(folder.Path("bin/xdg-open"), std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string savedPath = oldPath ? oldPath : "";
  // Placed first to be found before a real xdg-open; the old entries stay so the script still
  // finds mv.
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  // A shell would act on & and $(id), so their unchanged arrival shows that none parsed the
  // address.
  folder.Write("launcher.cfg", "url=https://cfg.test/?a=1&b=$(id)\n");
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.SiteAddress = u"https://elsewhere.test";
  }
  OpenWebsite();
  // Waits at most 100 times 50 ms, about 5 s, for the script to finish.
  for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  setenv("PATH", savedPath.c_str(), 1);
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.SiteAddress.clear();
  }
  EXPECT_EQ(folder.Read("opened.txt"), "1|https://cfg.test/?a=1&b=$(id)\n");
}
#endif

}  // namespace
