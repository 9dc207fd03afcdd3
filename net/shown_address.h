// Addresses as the launcher shows them: the user name and password that an
// address may carry ("https://user:secret@host/") never reach the log, the
// screen or the output of --version.
#pragma once

#include <string>

// The address with the user-information part of its authority (everything
// before the last "@" ahead of the first "/", "?" or "#") replaced by "***".
// An address without one is returned as it is; so is text that is no address.
std::u16string AddressWithoutSecrets(const std::u16string& address);
