/*
 * Makes Error values and turns them into text through a table with one row per code. The makers
 * only fill in fields; ErrorText later expands the row's fixed text or, where that is empty,
 * returns the detail.
 */
#include "platform/error.h"

#include <string_view>
#include <utility>

#include "platform/fs.h"

namespace {

struct ErrorRow {
  const char* name;
  const char16_t* text;
  unsigned traits;
};

// Expanded from the list that also makes the enum, so a code's value is its row's index; RowOf
// checks no range.
constexpr ErrorRow kErrors[] = {
#define VORAND_ERROR_ROW(name, text, traits) {#name, text, traits},
    VORAND_ERROR_LIST(VORAND_ERROR_ROW)
#undef VORAND_ERROR_ROW
};

const ErrorRow& RowOf(ErrorCode code) { return kErrors[static_cast<size_t>(code)]; }

std::u16string Decimal(uint32_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

const char* ErrorName(ErrorCode code) { return RowOf(code).name; }

bool AnotherSourceMayHelp(ErrorCode code) {
  return (RowOf(code).traits & kAnotherSourceMayHelp) != 0;
}

std::u16string ErrorText(const Error& error) {
  const std::u16string_view text = RowOf(error.code).text;
  if (text.empty()) return error.detail;
  std::u16string out;
  // A single pass: an {error} inside the subject itself is not expanded. CantReplace with subject
  // a.dat and system 5 starts "can't replace a.dat (error 5".
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at, 6) == u"{path}") {
      out += error.subject;
      at += 6;
    } else if (text.substr(at, 7) == u"{error}") {
      out += Decimal(error.system);
      at += 7;
    } else {
      out += text[at++];
    }
  }
  return out;
}

Error NamedError(ErrorCode code, std::u16string subject) {
  Error error;
  error.code = code;
  error.subject = std::move(subject);
  return error;
}

Error DescribedError(ErrorCode code, std::u16string detail) {
  Error error;
  error.code = code;
  error.detail = std::move(detail);
  return error;
}

Error SystemError(ErrorCode code, const char* call, std::u16string subject) {
  Error error = NamedError(code, std::move(subject));
  // Only the pointer is kept, so the name must outlive the Error, as a string literal does.
  error.call = call;
  error.system = plat::LastError();
  plat::RestoreLastError(error.system);
  return error;
}
