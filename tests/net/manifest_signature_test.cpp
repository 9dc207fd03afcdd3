// The signed envelope of the file list, ECDSA P-256 signing and verification,
// and agreement with the openssl command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "common/test_servers.h"
#include "net/manifest_signature.h"
#include "platform/crypto.h"
#include "platform/fs.h"

namespace {

// Signs bodies with throwaway P-256 keys, wraps them in the text envelope and checks that the
// verifier gives out the body only when header, signature and body agree. Data goes from digest to
// r||s to hex to envelope and then to a verify call, and the whole check and the streamed one must
// reach the same result. Outside Windows a further test trades signatures with openssl in both
// directions, turning raw r||s into DER and back. The fixture draws a new key pair for each test.
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

// The length is checked first, so each sscanf has two characters to read; "a3" gives 163. On a bad
// pair the bytes before it are already in out, so callers may use out only after true.
bool FromHex(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

std::string ToUpper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

struct KeyPair {
  uint8_t privateKey[32];
  uint8_t publicKey[64];
};

// r||s over SHA-256 of the body, as hex.
std::string SignatureHex(const KeyPair& key, const std::string& body) {
  uint8_t digest[32];
  uint8_t signature[64];
  // EXPECT and not ASSERT: ASSERT returns without a value, which a function that returns a string
  // cannot do.
  EXPECT_TRUE(plat::Sha256Once(body.data(), body.size(), digest));
  EXPECT_TRUE(plat::P256Sign(key.privateKey, key.publicKey, digest, signature));
  return Hex(signature, 64);
}

// The header with its space is 12 bytes, the signature 128 and the line feed 1, so the body starts
// at offset 141. Nothing is checked here, which lets the cases pass malformed signatures through
// it.
std::string Envelope(const std::string& signatureHex, const std::string& body) {
  return "VORAND-SIG1 " + signatureHex + "\n" + body;
}

// A key pair made with the openssl command line and a signature it made over
// this body; only the public half is kept.
constexpr char kOpensslPublicKey[] =
    "647d81920cfac01c94620d52a7868269d9c71a9e058a8843ee19621e81dc87fa"
    "c00b3f364eb1c44d1e944631134754b9e405ab1c1c3113561b5c12e7a2225673";
constexpr char kOpensslSignature[] =
    "3d678a1ec4b29cf537cf9aabd35fa23fde3bdd7dd1dd5cb2d73b4edca4a7333d"
    "5070ab061dfdba07f12065fb155d92d73c8e5e59940d0adeca7461c24181f7e1";
// The last line feed is part of what was signed; without it the digest differs and
// kOpensslSignature no longer verifies.
constexpr char kOpensslBody[] = "{\"format\":1,\"files\":[]}\n";

class ManifestSignature : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::P256Generate(key_.privateKey, key_.publicKey)); }
  KeyPair key_;
};

}  // namespace

TEST_F(ManifestSignature, EnvelopeCases) {
  const std::string body = "{\"format\": 1, \"files\": []}";
  const std::string good = SignatureHex(key_, body);
  std::string mixed = good;
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = ToUpper(mixed.substr(i, 1))[0];
  std::string withG = good;
  withG[77] = 'g';
  std::string changedBody = body;
  // Turns the 'o' of format into 'n': the length stays the same, so only the digest can tell the
  // two bodies apart.
  changedBody[3] ^= 1;
  const std::string headerTab = "VORAND-SIG1\t" + good + "\n" + body;

  struct Case {
    const char* name;
    std::string envelope;
    bool accepted;
    std::string body;  // when accepted
  } cases[] = {
      {"valid", Envelope(good, body), true, body},
      {"empty body, exactly 141 bytes", Envelope(SignatureHex(key_, ""), ""), true, ""},
      {"signature in upper case", Envelope(ToUpper(good), body), true, body},
      {"signature in mixed case", Envelope(mixed, body), true, body},
      {"header in lower case", "vorand-sig1 " + good + "\n" + body, false, ""},
      {"tab instead of the final space", headerTab, false, ""},
      {"CR LF after the signature", "VORAND-SIG1 " + good + "\r\n" + body, false, ""},
      {"a letter g in the signature", Envelope(withG, body), false, ""},
      {"one body byte changed", Envelope(good, changedBody), false, ""},
      {"a line feed added after signing", Envelope(good, body + "\n"), false, ""},
      {"signature of another body", Envelope(SignatureHex(key_, "other"), body), false, ""},
      {"140 bytes", Envelope(good, "").substr(0, 140), false, ""},
      {"nothing", "", false, ""},
      {"zero signature", Envelope(std::string(128, '0'), body), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that no case has as its body: it shows that a refusal leaves out alone, and that
    // accepting an empty body does clear it.
    std::string out = "untouched";
    EXPECT_EQ(VerifyManifestSignatureWithKey(c.envelope, key_.publicKey, &out), c.accepted);
    EXPECT_EQ(out, c.accepted ? c.body : "untouched");
    // The same envelope as it arrives: the body is handed on as it comes and
    // the check at its end says what the whole check says.
    for (size_t piece : {1, 5, 4096}) {
      std::string streamed;
      EnvelopeStream stream([&](const char* data, size_t size) { streamed.append(data, size); });
      for (size_t at = 0; at < c.envelope.size(); at += piece)
        stream.Feed(c.envelope.data() + at, std::min(piece, c.envelope.size() - at));
      // For the empty envelope the loop above makes no Feed call, so Check judges a stream that
      // was given nothing.
      EXPECT_EQ(stream.Check(key_.publicKey), CheckEnvelope(c.envelope, key_.publicKey));
      // Only accepted envelopes have their bytes compared: the body is handed on before the
      // signature is judged, so a refused one may have given bytes too.
      if (c.accepted) EXPECT_EQ(streamed, c.body);
    }
  }
}

TEST_F(ManifestSignature, OtherKeysRefuse) {
  const std::string envelope = Envelope(SignatureHex(key_, "body"), "body");
  KeyPair other;
  ASSERT_TRUE(plat::P256Generate(other.privateKey, other.publicKey));
  uint8_t offCurve[64];
  std::memcpy(offCurve, key_.publicKey, 64);
  // Changes the lowest bit of the second coordinate and leaves the first, which gives 64 bytes
  // that are no point on the curve.
  offCurve[63] ^= 1;
  uint8_t zero[64] = {};
  for (const uint8_t* publicKey : {static_cast<const uint8_t*>(other.publicKey),
                                   static_cast<const uint8_t*>(offCurve),
                                   static_cast<const uint8_t*>(zero)}) {
    std::string out = "untouched";
    EXPECT_FALSE(VerifyManifestSignatureWithKey(envelope, publicKey, &out));
    EXPECT_EQ(out, "untouched");
  }
}

// A signer that repeated its nonce would still pass verification, so the two results are compared
// as well: two digests signed with one nonce are enough to compute the private key.
TEST_F(ManifestSignature, SignaturesDifferButAllVerify) {
  uint8_t digest[32];
  ASSERT_TRUE(plat::Sha256Once("x", 1, digest));
  uint8_t first[64], second[64];
  ASSERT_TRUE(plat::P256Sign(key_.privateKey, key_.publicKey, digest, first));
  ASSERT_TRUE(plat::P256Sign(key_.privateKey, key_.publicKey, digest, second));
  EXPECT_NE(Hex(first, 64), Hex(second, 64));  // ECDSA draws a fresh nonce
  EXPECT_TRUE(plat::P256Verify(key_.publicKey, digest, first));
  EXPECT_TRUE(plat::P256Verify(key_.publicKey, digest, second));
}

TEST(ManifestSignatureInterop, SignatureMadeByOpensslVerifies) {
  uint8_t publicKey[64];
  ASSERT_TRUE(FromHex(kOpensslPublicKey, publicKey, 64));
  std::string out;
  EXPECT_TRUE(VerifyManifestSignatureWithKey(Envelope(kOpensslSignature, kOpensslBody), publicKey, &out));
  EXPECT_EQ(out, kOpensslBody);
}

TEST(ManifestSignatureBuiltIn, KeyIsTheBuildsPublicKeyAndVerifiesItsSignatures) {
  // The build made a development key pair unless it was given a public key.
  std::FILE* file = plat::OpenStream(HostPath(VORAND_BINARY_DIR "/dev-manifest.key"), "rb");
  if (!file) GTEST_SKIP() << "no development key in this build";
  // Each scanf width is one below its buffer, which leaves room for the final zero; the keys take
  // 64 and 128 digits of the 79 and 159 allowed.
  char magic[32] = {}, privateHex[80] = {}, publicHex[160] = {};
  bool read = std::fscanf(file, "%31s %79s %159s", magic, privateHex, publicHex) == 3;
  std::fclose(file);
  ASSERT_TRUE(read);
  ASSERT_STREQ(magic, "VORAND-KEY1");
  KeyPair key;
  ASSERT_TRUE(FromHex(privateHex, key.privateKey, 32));
  ASSERT_TRUE(FromHex(publicHex, key.publicKey, 64));
  // Compared as text, so the file must hold the key in lower case, as Hex writes it.
  EXPECT_EQ(Hex(ManifestPublicKey(), 64), publicHex);

  const std::string body = "{\"format\": 1}";
  std::string out;
  // Takes no key argument: it passes only if the built-in key is the partner of the private half
  // just read.
  EXPECT_TRUE(VerifyManifestSignature(Envelope(SignatureHex(key, body), body), &out));
  EXPECT_EQ(out, body);
  std::memset(key.privateKey, 0, sizeof key.privateKey);
}

#ifndef _WIN32
// Signatures made here verify with the openssl command line and openssl's
// verify here: the layer speaks standard ECDSA, not a look-alike.
namespace {

// True only for exit status zero. A command that cannot start gives false just like a refused
// signature, so a false result has meaning only where the same command is known to work.
bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// A DER INTEGER of a 32-byte big-endian number.
std::string DerInteger(const uint8_t* value) {
  // DER wants the shortest form, so leading zeros go; stopping at 31 keeps one digit for the
  // number zero.
  size_t skip = 0;
  while (skip < 31 && value[skip] == 0) ++skip;
  std::string digits(reinterpret_cast<const char*>(value + skip), 32 - skip);
  // A first byte of 0x80 or more would read as a negative number, so a zero goes before it: 0x80
  // becomes 02 02 00 80, while 0x7f is 02 01 7f. That makes 33 digits at most.
  if (static_cast<uint8_t>(digits[0]) & 0x80) digits.insert(digits.begin(), '\0');
  return std::string("\x02", 1) + static_cast<char>(digits.size()) + digits;
}

// r||s from a DER ECDSA-Sig-Value; false when it does not parse.
bool DerToRs(const std::string& der, uint8_t out[64]) {
  // Steps over the sequence tag and a single length byte. One byte is enough: two integers of at
  // most 35 bytes make 70, below the 128 where DER lengths take more bytes.
  size_t at = 2;
  if (der.size() < 8 || der[0] != 0x30) return false;
  for (int part = 0; part < 2; ++part) {
    if (at + 2 > der.size() || der[at] != 0x02) return false;
    size_t length = static_cast<uint8_t>(der[at + 1]);
    at += 2;
    if (at + length > der.size()) return false;
    std::string digits = der.substr(at, length);
    while (digits.size() > 32 && digits[0] == '\0') digits.erase(0, 1);
    if (digits.size() > 32) return false;
    std::memset(out + 32 * part, 0, 32);
    // Aligns the number to the right: 31 digits land at offset 1, after one zero from the memset.
    std::memcpy(out + 32 * part + 32 - digits.size(), digits.data(), digits.size());
    at += length;
  }
  return true;
}

}  // namespace

TEST_F(ManifestSignature, AgreesWithTheOpensslCommandLine) {
  if (!RunQuiet("openssl version")) GTEST_SKIP() << "no openssl command";
  TempGameFolder folder;
  const std::string body = "{\"format\": 1, \"files\": [{\"path\": \"a.bin\"}]}";
  WriteBytes(folder.Path("body"), body);

  // Ours, checked by openssl: the public key as SubjectPublicKeyInfo, r||s as DER.
  uint8_t digest[32], signature[64];
  ASSERT_TRUE(plat::Sha256Once(body.data(), body.size(), digest));
  ASSERT_TRUE(plat::P256Sign(key_.privateKey, key_.publicKey, digest, signature));
  // The length 27 is given because the bytes hold a zero, at which a string built from the pointer
  // alone would stop. With the 64 key bytes it makes 91, the size expected of openssl's key file
  // below.
  const std::string spkiPrefix(
      "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07"
      "\x03\x42\x00\x04", 27);
  WriteBytes(folder.Path("ours.pub"),
             spkiPrefix + std::string(reinterpret_cast<const char*>(key_.publicKey), 64));
  std::string integers = DerInteger(signature) + DerInteger(signature + 32);
  WriteBytes(folder.Path("ours.sig"), std::string("\x30", 1) + static_cast<char>(integers.size()) + integers);
  EXPECT_TRUE(RunQuiet("openssl dgst -sha256 -verify " + folder.Path("ours.pub").string() +
                  " -keyform DER -signature " + folder.Path("ours.sig").string() + " " +
                  folder.Path("body").string()));
  // Byte 40 lies in s, which starts at 32. The bit is flipped before the DER is built again, so
  // the file stays well formed and the refusal comes from the signature's value.
  signature[40] ^= 1;
  integers = DerInteger(signature) + DerInteger(signature + 32);
  WriteBytes(folder.Path("bad.sig"), std::string("\x30", 1) + static_cast<char>(integers.size()) + integers);
  EXPECT_FALSE(RunQuiet("openssl dgst -sha256 -verify " + folder.Path("ours.pub").string() +
                   " -keyform DER -signature " + folder.Path("bad.sig").string() + " " +
                   folder.Path("body").string()));

  // openssl's, checked here: a fresh key, its public point, its DER signature.
  const std::string pem = folder.Path("theirs.pem").string();
  ASSERT_TRUE(RunQuiet("openssl ecparam -name prime256v1 -genkey -noout -out " + pem));
  ASSERT_TRUE(RunQuiet("openssl ec -in " + pem + " -pubout -outform DER -out " + folder.Path("theirs.pub").string()));
  ASSERT_TRUE(RunQuiet("openssl dgst -sha256 -sign " + pem + " -out " + folder.Path("theirs.sig").string() +
                  " " + folder.Path("body").string()));
  const std::string spki = ReadBytes(folder.Path("theirs.pub"));
  // Guards the copy below, which reads bytes 27 to 90; a file that did not open reads as empty and
  // fails here too.
  ASSERT_EQ(spki.size(), 91u);
  uint8_t theirKey[64], theirSignature[64];
  std::memcpy(theirKey, spki.data() + 27, 64);
  ASSERT_TRUE(DerToRs(ReadBytes(folder.Path("theirs.sig")), theirSignature));
  std::string out;
  EXPECT_TRUE(VerifyManifestSignatureWithKey(Envelope(Hex(theirSignature, 64), body), theirKey, &out));
  EXPECT_EQ(out, body);
}
#endif
