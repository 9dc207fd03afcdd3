// The publishing tool's pieces, built into the test program: the tool itself is
// a program of its own, not part of the core library.
#include "tools/publish/game_walk.cpp"
#include "tools/publish/key_file.cpp"
#include "tools/publish/manifest_writer.cpp"
#include "tools/publish/path_glob.cpp"
#include "tools/publish/tool_paths.cpp"
