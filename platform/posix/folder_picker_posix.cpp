/*
 * Offers no folder choice here: both functions return an empty string.
 */
#include "platform/folder_picker.h"

namespace plat {

std::u16string PickFolder(const std::u16string& title, const std::u16string& start) { return {}; }

std::u16string DefaultInstallFolder() { return {}; }

}  // namespace plat
