// The one-time removal of ordinary users' write access to the game folder
// (the launcher runs elevated and keeps the folder equal to the signed list).
#pragma once

#include <string>

// Marker file whose existence records that the change succeeded.
inline constexpr char16_t kRightsMarkerName[] = u"vorand-rights.ok";

// True when the change ran to its end and succeeded: on Windows, icacls
// removed the permissions of Users and Authenticated Users below the folder
// (exit code 0 within 2 minutes); on Linux, group and other write permission
// was taken from every file and folder below it.
bool FixFolderRights();

// True when ordinary users may still write the game folder itself: on
// Windows an allowing entry of Users or Authenticated Users with a write
// right, on Linux group or other write permission. A folder whose rights
// cannot be read counts as open. One query; the files below are not looked at.
bool OrdinaryUsersMayWriteFolder();

// GameFolder without its trailing "\" and "/" (empty when nothing is left).
std::u16string RightsTargetFolder();

// The icacls command line for the tool and the folder, both quoted.
std::u16string IcaclsCommandLine(const std::u16string& tool, const std::u16string& folder);
