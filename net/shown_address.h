// Addresses as the launcher shows them: the user name and password that an
// address may carry ("https://user:secret@host/") never reach the log, the
// screen or the output of --version.
#pragma once

#include <string>
#include <vector>

// The user information of an address, the part that is shown as "***": from
// after "scheme://" (any scheme text, a mistyped one too; the start of the
// text when there is none) to the LAST "@" of the whole text. A password may
// hold "/", "?", "#", "@" and even "://", and no grammar tells such a password
// apart from a path or query with an "@" in it, so an "@" anywhere counts: an
// address with an "@" in its path or query shows less than it could, never a
// secret. The text before "://" counts as a scheme only when it is one
// (letters, digits, "+", "-", "."), so that "bob:a://b@host" is hidden from
// its start. Empty when the text has no "@" after its scheme.
std::u16string UserInformation(const std::u16string& address);

// The address with its user information replaced by "***"
// ("http://***@host:3128"). An address without one is returned as it is; so
// is text that is no address.
std::u16string AddressWithoutSecrets(const std::u16string& address);

// A library's failure text (libcurl's, WinHTTP's) as it may be written: every
// one of the given addresses that appears in it takes its shown form, every
// remaining piece of their user information (the whole of it, the password
// and a user name of 3 units or more, as written and percent-decoded) becomes
// "***", and every other
// word with an "@" in it is shown as an address would be.
std::u16string TextWithoutSecrets(const std::u16string& text,
                                  const std::vector<std::u16string>& addresses);
