#include "launch/website_link.h"

#include <mutex>

#include "core/status_board.h"
#include "platform/shell.h"
#include "update/run/launcher_config.h"

namespace {

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsSafeWebAddress(const std::u16string& address) {
  if (!StartsWith(address, u"https://") && !StartsWith(address, u"http://")) return false;
  // The address ends up on a command line: nothing that a shell or a command
  // line parser would treat specially gets through.
  for (char16_t unit : address) {
    if (unit < 0x21 || unit > 0x7E) return false;
    if (std::u16string_view(u"\"\\^`<>|").find(unit) != std::u16string_view::npos) return false;
  }
  return true;
}

std::u16string ChooseWebsiteAddress(const std::u16string& siteAddress,
                                    const std::u16string& configured,
                                    const std::u16string& builtIn) {
  // The slash added to the built-in address keeps out a host that merely begins with the same
  // letters.
  if (IsSafeWebAddress(siteAddress) &&
      (siteAddress == builtIn || StartsWith(siteAddress, builtIn + u"/")))
    return siteAddress;
  if (!siteAddress.empty() && siteAddress == configured && IsSafeWebAddress(siteAddress))
    return siteAddress;
  if (IsSafeWebAddress(configured)) return configured;
  return builtIn;
}

void OpenWebsite() {
  std::u16string site;
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    site = Board.SiteAddress;
  }
  const std::u16string builtIn = BuiltInWebsiteAddress();
  plat::OpenWebAddress(ChooseWebsiteAddress(site, ReadConfigValue("url", builtIn), builtIn));
}
