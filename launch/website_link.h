// The globe button: the game's website in the player's browser.
#pragma once

#include <string>

// http:// or https:// and nothing but printable ASCII other than " \ ^ ` < > |.
bool IsSafeWebAddress(const std::u16string& address);

// The address to open, from the website's own answer, the configured address
// and the built-in one.
std::u16string ChooseWebsiteAddress(const std::u16string& siteAddress,
                                    const std::u16string& configured,
                                    const std::u16string& builtIn);

void OpenWebsite();
