// launcher.keys: the keys announced by the last list taken, read only from a
// file of the launcher's own, replaced by what each taken list announces.
#include "update/list/trusted_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"
#include "platform/crypto.h"

namespace {

// The private half is dropped on return. These tests only store and compare public keys and sign
// nothing.
PublicKey NewKey() {
  uint8_t privateKey[32];
  PublicKey key;
  EXPECT_TRUE(plat::P256Generate(privateKey, key.bytes));
  return key;
}

PublicKey BuiltIn() {
  PublicKey key;
  std::copy(ManifestPublicKey(), ManifestPublicKey() + 64, key.bytes);
  return key;
}

// One line of launcher.keys as the launcher writes it: the key in hex, ended by a line feed.
std::string Line(const PublicKey& key) { return PublicKeyHex(key) + "\n"; }

std::string Fingerprint(const PublicKey& key) { return KeyFingerprint(key.bytes); }

}  // namespace

// The built-in key comes first, then the stored ones in file order, without repeating a key. One
// bad line discards the whole file: in the case with a short line, the valid key b is not trusted
// either, and the log says so once.
TEST(TrustedKeysTest, TheBuiltInKeyAndTheStoredOnesOfAFileOfItsOwn) {
  const PublicKey b = NewKey(), c = NewKey();
  std::string upper = PublicKeyHex(b);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string garbled = "launcher.keys holds no list of keys: only the built-in key is trusted";
  struct Case {
    const char* name;
    // Without a value no file is written, while an empty text writes an empty file. Both lead to
    // the built-in key alone and log nothing.
    std::optional<std::string> stored;
    std::vector<PublicKey> trusted;
    std::vector<std::string> log;
  } cases[] = {
      {"no file", std::nullopt, {BuiltIn()}, {}},
      {"empty", "", {BuiltIn()}, {}},
      {"two keys", Line(b) + Line(c), {BuiltIn(), b, c}, {}},
      {"crlf and upper case", upper + "\r\n", {BuiltIn(), b}, {}},
      {"the built-in key again", Line(BuiltIn()) + Line(b), {BuiltIn(), b}, {}},
      {"no line feed after the last", Line(b) + PublicKeyHex(c), {BuiltIn()}, {garbled}},
      {"a short line", Line(b) + PublicKeyHex(c).substr(2) + "\n", {BuiltIn()}, {garbled}},
      {"a blank line", Line(b) + "\n", {BuiltIn()}, {garbled}},
      {"too long", std::string(17000, 'a'), {BuiltIn()}, {garbled}},
  };
  // From here on c is the case and hides the key c, which is already stored in the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    LogCapture log;
    // Written before TrustedKeys runs, since the file is what that call reads.
    if (c.stored) folder.Write("launcher.keys", *c.stored);
    EXPECT_EQ(TrustedKeys(), c.trusted);
    EXPECT_EQ(log.Lines(), c.log);
  }
}

// What has the name but is no plain file of the launcher's own adds no key.
TEST(TrustedKeysTest, AForeignOrUnreadableFileAddsNoKey) {
  const PublicKey b = NewKey();
  {
    TempGameFolder folder;
    LogCapture log;
    folder.Write("outside.txt", Line(b));
    // The content is a valid key line, so the file is refused only because it has a second name
    // through which its bytes could be changed.
    std::filesystem::create_hard_link(folder.Path("outside.txt"), folder.Path("launcher.keys"));
    EXPECT_EQ(TrustedKeys(), std::vector<PublicKey>{BuiltIn()});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
        "launcher.keys is not a file of the launcher's own (a link, a hard link, a FIFO or "
        "another user's file): only the built-in key is trusted"});
    // Taking a list replaces the name with a file of its own; the other name keeps its bytes.
    RememberAnnouncedKeys(BuiltIn(), {PublicKeyHex(b)});
    // Writing into the existing file would have changed outside.txt as well, because both names
    // share the same bytes.
    EXPECT_EQ(folder.Read("outside.txt"), Line(b));
    EXPECT_EQ(folder.Read("launcher.keys"), Line(BuiltIn()) + Line(b));
  }
  {
    TempGameFolder folder;
    LogCapture log;
    // A folder under this name can't be read as a file and gets a message of its own, different
    // from the one for a hard link.
    std::filesystem::create_directories(folder.Path("launcher.keys"));
    EXPECT_EQ(TrustedKeys(), std::vector<PublicKey>{BuiltIn()});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
        "launcher.keys is there but can't be read: only the built-in key is trusted"});
  }
}

// The file afterwards holds the signer first, then the announced keys in order, without repeats.
// No file remains when the built-in key signs and announces nothing. Going from built-in and B to
// B, C and D logs only the new keys; the built-in key leaving the file is not reported as dropped.
TEST(TrustedKeysTest, ATakenListLeavesItsSignerAndItsAnnouncedKeys) {
  const PublicKey b = NewKey(), c = NewKey(), d = NewKey();
  // Builds the expected log line for newly announced keys, in the singular for one key and with a
  // comma between several.
  auto announces = [](const std::vector<PublicKey>& keys) {
    return "the file list announces " + std::string(keys.size() == 1 ? "key " : "keys ") +
           [&] {
             std::string text;
             for (const PublicKey& key : keys) text += (text.empty() ? "" : ", ") + Fingerprint(key);
             return text;
           }() +
           ": lists signed with " + (keys.size() == 1 ? "it" : "them") + " are taken from now on";
  };
  auto dropsOne = [](const PublicKey& key) {
    return "the file list no longer names key " + Fingerprint(key) +
           ": lists signed with it are refused from now on";
  };
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    PublicKey signer;
    // Passed on as text, so it may hold repeats or something that is no key. C given twice is
    // stored once, and "not a key" is skipped without a log line.
    std::vector<std::string> announced;
    std::optional<std::string> storedAfter;  // none: no file
    std::vector<std::string> log;
  } cases[] = {
      {"built-in, announcing nothing", std::nullopt, BuiltIn(), {}, std::nullopt, {}},
      // The signer is kept, so that a launcher built with B still takes this list.
      {"built-in announces B", std::nullopt, BuiltIn(), {PublicKeyHex(b)},
       Line(BuiltIn()) + Line(b), {announces({b})}},
      {"the same again writes nothing", Line(BuiltIn()) + Line(b), BuiltIn(), {PublicKeyHex(b)},
       Line(BuiltIn()) + Line(b), {}},
      {"B signs, announcing C and D", Line(BuiltIn()) + Line(b), b,
       {PublicKeyHex(c), PublicKeyHex(d), PublicKeyHex(c)}, Line(b) + Line(c) + Line(d),
       {announces({c, d})}},
      {"C signs alone: B and D drop out", Line(b) + Line(c) + Line(d), c, {}, Line(c),
       {"the file list no longer names keys " + Fingerprint(b) + ", " + Fingerprint(d) +
        ": lists signed with them are refused from now on"}},
      {"the built-in key signs again alone", Line(c), BuiltIn(), {}, std::nullopt,
       {dropsOne(c)}},
      {"the built-in key announcing itself", std::nullopt, BuiltIn(),
       {PublicKeyHex(BuiltIn()), "not a key"}, Line(BuiltIn()), {}},
      {"a garbled file is replaced", "junk", b, {}, Line(b), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    // The file is in place before the call, because the log lines come from comparing the stored
    // keys with the new ones.
    if (c.stored) folder.Write("launcher.keys", *c.stored);
    LogCapture log;
    RememberAnnouncedKeys(c.signer, c.announced);
    EXPECT_EQ(folder.Exists("launcher.keys"), c.storedAfter.has_value());
    if (c.storedAfter) EXPECT_EQ(folder.Read("launcher.keys"), *c.storedAfter);
    // No temporary file may be left behind, whether the key file was written, removed or left as
    // it was.
    EXPECT_FALSE(folder.Exists("launcher.keys.tmp"));
    // Compares the full list, so cases that expect an empty one also prove silence, such as
    // replacing the garbled file or storing a signer that was not announced.
    EXPECT_EQ(log.Lines(), c.log);
  }
}
