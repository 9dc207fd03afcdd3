// SHA-256 and ECDSA P-256 on OpenSSL's libcrypto.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <memory>

#include "net/sha256.h"
#include "platform/crypto.h"

namespace {

// The process-wide SHA-256 algorithm, fetched on first use and kept. A fetched
// algorithm skips the provider lookup that EVP_sha256() repeats on every init.
const EVP_MD* Sha256Algorithm() {
  // The initialisation of a static runs once even with several threads. A failed fetch is kept
  // too: the pointer stays null and each later hasher is unusable.
  static EVP_MD* algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
// Private scalars are wiped when freed.
struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct SigDeleter {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct ParamBldDeleter {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
using Sig = std::unique_ptr<ECDSA_SIG, SigDeleter>;

// An EC key on P-256 from the raw public point and, when given, the private
// scalar. Null when OpenSSL refuses it (for example a point off the curve).
Pkey MakeP256Key(const uint8_t publicKey[64], const uint8_t* privateKey) {
  uint8_t point[65];
  point[0] = 0x04;  // uncompressed point
  std::memcpy(point + 1, publicKey, 64);
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  // Declared out here because the builder keeps only a pointer to the number until
  // OSSL_PARAM_BLD_to_param copies it. Inside the if below it would be freed too early. The point
  // array has to outlive that call for the same reason.
  Bn priv;
  if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point)) {
    return nullptr;
  }
  if (privateKey) {
    priv.reset(BN_bin2bn(privateKey, 32, nullptr));
    if (!priv || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get())) {
      return nullptr;
    }
  }
  std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  // Without a private scalar only the public half may be asked for, as a key pair import would
  // miss its private part.
  int selection = privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0) return nullptr;
  return Pkey(key);
}

// Writes the number big-endian at a fixed width, with zeros in front: a 31-byte value gets one
// leading zero byte. Null or more than 32 bytes gives false.
bool BignumTo32(const BIGNUM* bn, uint8_t out[32]) {
  return bn && BN_num_bytes(bn) <= 32 && BN_bn2binpad(bn, out, 32) == 32;
}

}  // namespace

// usable goes false when setup or an update fails and after the digest is taken, and it never
// turns true again.
struct Sha256Hasher::State {
  EVP_MD_CTX* ctx = nullptr;
  bool usable = false;
};

// A failure here is not reported at once; it shows later as an empty string from FinishHex.
Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  const EVP_MD* algorithm = Sha256Algorithm();
  state_->usable = state_->ctx && algorithm && EVP_DigestInit_ex(state_->ctx, algorithm, nullptr) == 1;
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(state_->ctx); }

void Sha256Hasher::Feed(const void* data, size_t size) {
  // One failed update spoils the whole hash, because a digest that lacks some of the bytes would
  // look like any other. An empty piece changes nothing and is skipped.
  if (state_->usable && size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) {
    state_->usable = false;
  }
}

std::string Sha256Hasher::FinishHex() {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = state_->usable && EVP_DigestFinal_ex(state_->ctx, digest, &length) == 1 && length == 32;
  // The context is spent after the final step, so a second FinishHex gives an empty string and
  // later Feeds are ignored.
  state_->usable = false;
  return ok ? DigestToHex(digest) : std::string();
}

namespace plat {

bool Sha256Once(const void* data, size_t size, uint8_t digest[32]) {
  EVP_MD* algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!algorithm) return false;
  unsigned int length = 0;
  // Empty input may come with a null pointer, so a valid one stands in; zero bytes still have a
  // proper digest.
  bool ok = EVP_Digest(size ? data : "", size, digest, &length, algorithm, nullptr) == 1 &&
            length == 32;
  EVP_MD_free(algorithm);
  return ok;
}

bool P256Verify(const uint8_t publicKey[64], const uint8_t digest[32], const uint8_t signature[64]) {
  Pkey key = MakeP256Key(publicKey, nullptr);
  if (!key) return false;
  // OpenSSL takes the signature in DER; the file list carries the fixed r||s.
  Sig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On failure they are still
  // ours and are freed here, where BN_free accepts null; after success sig frees them.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // With der null OpenSSL allocates the buffer itself, so it must go back through OPENSSL_free.
  int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
            EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLength), digest, 32) == 1;
  OPENSSL_free(der);
  return ok;
}

bool P256Sign(const uint8_t privateKey[32], const uint8_t publicKey[64], const uint8_t digest[32],
              uint8_t signature[64]) {
  Pkey key = MakeP256Key(publicKey, privateKey);
  if (!key) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) return false;
  // The longest DER signature for P-256 is 72 bytes: 2 for the sequence and twice 2 + 33 for the
  // integers, each with a possible leading zero. derLength goes in as the room and comes back as
  // the length used.
  unsigned char der[128];
  size_t derLength = sizeof der;
  if (EVP_PKEY_sign(ctx.get(), der, &derLength, digest, 32) != 1) return false;
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
  const unsigned char* cursor = der;
  Sig sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength)));
  if (!sig) return false;
  // DER integers vary in length, so each is padded to 32 bytes to give the fixed r||s that
  // P256Verify takes. The two pointers still belong to sig.
  return BignumTo32(ECDSA_SIG_get0_r(sig.get()), signature) &&
         BignumTo32(ECDSA_SIG_get0_s(sig.get()), signature + 32);
}

bool P256Generate(uint8_t privateKey[32], uint8_t publicKey[64]) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return false;
  // Null at the start makes OpenSSL allocate each number. A failed read leaves null, which
  // BignumTo32 refuses below, so the three calls need no check of their own.
  BIGNUM* d = nullptr;
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d);
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x);
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y);
  // Takes ownership before the first possible return, so the private scalar is wiped whichever
  // conversion fails. On false the output arrays may be partly written.
  Bn dOwner(d), xOwner(x), yOwner(y);
  return BignumTo32(d, privateKey) && BignumTo32(x, publicKey) && BignumTo32(y, publicKey + 32);
}

}  // namespace plat
