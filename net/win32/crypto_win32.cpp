// SHA-256 and ECDSA P-256 on BCrypt, loaded from the system folder at run time
// (the program imports no bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "net/sha256.h"
#include "platform/crypto.h"
#include "platform/win32/system_dll.h"

namespace {

bool Ok(NTSTATUS status) { return status >= 0; }

// The BCrypt functions used here; all null when bcrypt.dll cannot be loaded.
struct BCryptApi {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithm = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithm = nullptr;
  decltype(&BCryptCreateHash) createHash = nullptr;
  decltype(&BCryptHashData) hashData = nullptr;
  decltype(&BCryptFinishHash) finishHash = nullptr;
  decltype(&BCryptDestroyHash) destroyHash = nullptr;
  decltype(&BCryptImportKeyPair) importKeyPair = nullptr;
  decltype(&BCryptExportKey) exportKey = nullptr;
  decltype(&BCryptGenerateKeyPair) generateKeyPair = nullptr;
  decltype(&BCryptFinalizeKeyPair) finalizeKeyPair = nullptr;
  decltype(&BCryptDestroyKey) destroyKey = nullptr;
  decltype(&BCryptVerifySignature) verifySignature = nullptr;
  decltype(&BCryptSignHash) signHash = nullptr;
  bool complete = false;

  BCryptApi() {
    const wchar_t* dll = L"bcrypt.dll";
    openAlgorithm = SystemFunction<decltype(openAlgorithm)>(dll, "BCryptOpenAlgorithmProvider");
    closeAlgorithm = SystemFunction<decltype(closeAlgorithm)>(dll, "BCryptCloseAlgorithmProvider");
    createHash = SystemFunction<decltype(createHash)>(dll, "BCryptCreateHash");
    hashData = SystemFunction<decltype(hashData)>(dll, "BCryptHashData");
    finishHash = SystemFunction<decltype(finishHash)>(dll, "BCryptFinishHash");
    destroyHash = SystemFunction<decltype(destroyHash)>(dll, "BCryptDestroyHash");
    importKeyPair = SystemFunction<decltype(importKeyPair)>(dll, "BCryptImportKeyPair");
    exportKey = SystemFunction<decltype(exportKey)>(dll, "BCryptExportKey");
    generateKeyPair = SystemFunction<decltype(generateKeyPair)>(dll, "BCryptGenerateKeyPair");
    finalizeKeyPair = SystemFunction<decltype(finalizeKeyPair)>(dll, "BCryptFinalizeKeyPair");
    destroyKey = SystemFunction<decltype(destroyKey)>(dll, "BCryptDestroyKey");
    verifySignature = SystemFunction<decltype(verifySignature)>(dll, "BCryptVerifySignature");
    signHash = SystemFunction<decltype(signHash)>(dll, "BCryptSignHash");
    complete = openAlgorithm && closeAlgorithm && createHash && hashData && finishHash &&
               destroyHash && importKeyPair && exportKey && generateKeyPair && finalizeKeyPair &&
               destroyKey && verifySignature && signHash;
  }
};

const BCryptApi* Api() {
  static const BCryptApi api;
  return api.complete ? &api : nullptr;
}

// The process-wide SHA-256 algorithm handle: opened on first use, never closed.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    const BCryptApi* api = Api();
    if (!api || !Ok(api->openAlgorithm(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE();
    return handle;
  }();
  return provider;
}

// An algorithm handle closed when it goes out of scope.
class Algorithm {
 public:
  explicit Algorithm(const wchar_t* name) {
    if (const BCryptApi* api = Api()) {
      if (!Ok(api->openAlgorithm(&handle_, name, nullptr, 0))) handle_ = nullptr;
    }
  }
  ~Algorithm() {
    if (handle_) Api()->closeAlgorithm(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A key handle destroyed when it goes out of scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_) Api()->destroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

constexpr ULONG kCoordinate = 32;
constexpr ULONG kPublicBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate;   // 72
constexpr ULONG kPrivateBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinate;  // 104

void WriteBlobHeader(uint8_t* blob, ULONG magic) {
  BCRYPT_ECCKEY_BLOB header{magic, kCoordinate};
  std::memcpy(blob, &header, sizeof header);
}

// Digests and signatures are read, never written, by BCrypt's verify and sign.
PUCHAR Bytes(const uint8_t* data) { return const_cast<PUCHAR>(data); }

}  // namespace

struct Sha256Hasher::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool usable = false;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  const BCryptApi* api = Api();
  BCRYPT_ALG_HANDLE provider = Sha256Provider();
  // With no object buffer BCrypt keeps the hash object itself.
  state_->usable = api && provider &&
                   Ok(api->createHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
  if (!state_->usable) state_->hash = nullptr;
}

Sha256Hasher::~Sha256Hasher() {
  if (state_->hash) Api()->destroyHash(state_->hash);
}

void Sha256Hasher::Feed(const void* data, size_t size) {
  if (!state_->usable || size == 0) return;
  // BCrypt takes 32-bit lengths.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size > 0 && state_->usable) {
    ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    state_->usable = Ok(Api()->hashData(state_->hash, Bytes(bytes), piece, 0));
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256Hasher::FinishHex() {
  uint8_t digest[32];
  bool ok = state_->usable && Ok(Api()->finishHash(state_->hash, digest, sizeof digest, 0));
  state_->usable = false;
  return ok ? DigestToHex(digest) : std::string();
}

namespace plat {

bool Sha256Once(const void* data, size_t size, uint8_t digest[32]) {
  Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  if (!algorithm.get()) return false;
  const BCryptApi* api = Api();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!Ok(api->createHash(algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0))) return false;
  bool ok = true;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (ok && size > 0) {
    ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    ok = Ok(api->hashData(hash, Bytes(bytes), piece, 0));
    bytes += piece;
    size -= piece;
  }
  ok = ok && Ok(api->finishHash(hash, digest, 32, 0));
  api->destroyHash(hash);
  return ok;
}

bool P256Verify(const uint8_t publicKey[64], const uint8_t digest[32], const uint8_t signature[64]) {
  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.get()) return false;
  uint8_t blob[kPublicBlobSize];
  WriteBlobHeader(blob, BCRYPT_ECDSA_PUBLIC_P256_MAGIC);
  std::memcpy(blob + sizeof(BCRYPT_ECCKEY_BLOB), publicKey, 2 * kCoordinate);
  Key key;
  if (!Ok(Api()->importKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), blob,
                               sizeof blob, 0))) {
    return false;
  }
  return Api()->verifySignature(key.get(), nullptr, Bytes(digest), 32, Bytes(signature), 64, 0) == 0;
}

bool P256Sign(const uint8_t privateKey[32], const uint8_t publicKey[64], const uint8_t digest[32],
              uint8_t signature[64]) {
  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.get()) return false;
  uint8_t blob[kPrivateBlobSize];
  WriteBlobHeader(blob, BCRYPT_ECDSA_PRIVATE_P256_MAGIC);
  std::memcpy(blob + sizeof(BCRYPT_ECCKEY_BLOB), publicKey, 2 * kCoordinate);
  std::memcpy(blob + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate, privateKey, kCoordinate);
  Key key;
  NTSTATUS imported = Api()->importKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                           key.out(), blob, sizeof blob, 0);
  SecureZeroMemory(blob, sizeof blob);
  if (!Ok(imported)) return false;
  ULONG length = 0;
  return Ok(Api()->signHash(key.get(), nullptr, Bytes(digest), 32, signature, 64, &length, 0)) &&
         length == 64;
}

bool P256Generate(uint8_t privateKey[32], uint8_t publicKey[64]) {
  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.get()) return false;
  Key key;
  if (!Ok(Api()->generateKeyPair(algorithm.get(), key.out(), 256, 0)) ||
      !Ok(Api()->finalizeKeyPair(key.get(), 0))) {
    return false;
  }
  uint8_t blob[kPrivateBlobSize];
  ULONG length = 0;
  bool ok = Ok(Api()->exportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof blob,
                                &length, 0)) &&
            length == kPrivateBlobSize;
  if (ok) {
    std::memcpy(publicKey, blob + sizeof(BCRYPT_ECCKEY_BLOB), 2 * kCoordinate);
    std::memcpy(privateKey, blob + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate, kCoordinate);
  }
  SecureZeroMemory(blob, sizeof blob);
  return ok;
}

}  // namespace plat
