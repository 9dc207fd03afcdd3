#include "app/launcher_help.h"

#include "core/process_values.h"

std::u16string LauncherHelp() {
  const size_t slash = LauncherPath.rfind(u'\\');
  std::u16string name = LauncherPath.substr(slash == std::u16string::npos ? 0 : slash + 1);
  if (name.empty()) name = u"VorandLauncher.exe";
  return u"usage: " + name + u" [--update-only [--repair]] [--version] [--help]\n"
         u"       " + name + u" --set-rights | --uninstall [--everything]\n"
         u"\n"
         u"Brings the game in the folder the launcher lies in up to date with the\n"
         u"signed file list of the file server and starts the game. Without a switch\n"
         u"it opens its window and checks the game at once (the Linux build has no\n"
         u"window: use --update-only).\n"
         u"\n"
         u"  --update-only   one update run without a window; exit code 0: the game\n"
         u"                  may be started, 1: it may not, 2: the launcher replaced\n"
         u"                  itself, start it again\n"
         u"  --repair        with --update-only: hash every file again instead of\n"
         u"                  trusting launcher.cache\n"
         u"  --version       show the version, the trusted key and every setting in\n"
         u"                  effect; changes nothing\n"
         u"  --help          show this text; changes nothing\n"
         u"  --set-rights    for the setup program: the folder's rights as the first\n"
         u"                  update run sets them; nothing is fetched\n"
         u"  --uninstall     for the uninstaller: removes the listed game files and\n"
         u"                  the launcher's state; exit code 0: nothing else is\n"
         u"                  left, 3: other files are (settings, unknown files)\n"
         u"  --everything    with --uninstall: removes everything else too\n"
         u"\n"
         u"The switches are found anywhere in the command line. Beside the launcher:\n"
         u"launcher.cfg, its settings (url=, patch=, mirror=, proxy=, exe=,\n"
         u"connections=, maxrate=, runlimit=, listquery=), and launcher.log, its log.\n";
}
