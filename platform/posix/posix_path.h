// How the POSIX layer speaks to the system: the core's UTF-16 paths with "\"
// between folders become UTF-8 paths with "/", and back.
#pragma once

#include <string>

namespace plat::posix {

// The path for a system call: UTF-8 with every "\" turned into "/". Empty (so
// that the call fails) when the path holds a zero unit, which the system would
// otherwise read as the path's end.
std::string NativePath(const std::u16string& path);

// NativePath into *native; false, with errno ENOENT (as the system gives for a
// name it cannot find), when the path cannot be mapped.
bool ToNative(const std::u16string& path, std::string* native);

// A path from the system, UTF-16 with every "/" turned into "\".
std::u16string PortablePath(const std::string& path);

// UTF-8 <-> UTF-16 for the layer's own use; broken input becomes U+FFFD.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace plat::posix
