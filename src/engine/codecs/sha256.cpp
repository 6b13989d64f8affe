// Streaming SHA-256 through the system's library: OpenSSL's EVP on Linux,
// on Windows the CNG provider, which uses the processor's SHA instructions
// where it has them. Only the calls differ; the object's lifetime is shared.
#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>

#include "engine/codecs/codecs.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {
// Every failing library call in both versions ends here, so the caller learns that hashing failed
// but not the system's status code.
EngineError digest_error() { return EngineError::message(texts::DIGEST_FAILED); }
}  // namespace

#ifdef _WIN32

struct Sha256::State {
  // Each deleter runs only for a non-null pointer, so a State that create() abandons halfway
  // releases exactly what it had acquired.
  struct CloseProvider {
    void operator()(void* provider) const { BCryptCloseAlgorithmProvider(provider, 0); }
  };
  struct DestroyHash {
    void operator()(void* hash) const { BCryptDestroyHash(hash); }
  };
  std::unique_ptr<void, CloseProvider> provider;
  std::unique_ptr<void, DestroyHash> hash;  // declared last: destroyed first
};

// Each handle goes into the State as soon as it is opened, so when BCryptCreateHash fails the
// early return still closes the provider.
Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
    return fail(digest_error());
  state->provider.reset(provider);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0) return fail(digest_error());
  state->hash.reset(hash);
  return Sha256(std::move(state));
}

Status Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t portion = std::size_t{1} << 30;
  // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB. An empty span makes
  // no call and succeeds.
  for (std::size_t at = 0; at < bytes.size(); at += portion) {
    const auto piece = bytes.subspan(at, std::min(portion, bytes.size() - at));
    // The cast only meets the API's non-const parameter; BCryptHashData does not modify its input.
    if (BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(piece.data()),
                       static_cast<ULONG>(piece.size()), 0) < 0) {
      return fail(digest_error());
    }
  }
  return {};
}

// Finishing ends the hash: the handle was created without the reusable flag, so neither update()
// nor finish() may follow.
Result<Digest> Sha256::finish() {
  Digest digest{};
  if (BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) <
      0) {
    return fail(digest_error());
  }
  return digest;
}

#else

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context;
};

Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  state->context.reset(EVP_MD_CTX_new());
  // EVP_MD_CTX_new returns null when it cannot allocate, and the test order keeps that null from
  // reaching EVP_DigestInit_ex.
  if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1) {
    return fail(digest_error());
  }
  return Sha256(std::move(state));
}

Status Sha256::update(std::span<const std::uint8_t> bytes) {
  // EVP_DigestUpdate takes a size_t length, so the span needs no splitting here.
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
    return fail(digest_error());
  return {};
}

Result<Digest> Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  // The context is spent after this call. The length check makes sure that the whole digest array
  // was filled, not just part of it.
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    return fail(digest_error());
  }
  return digest;
}

#endif

// These members stand below both State definitions because unique_ptr needs the complete type to
// delete it. A moved-from Sha256 holds no state, so it may be assigned to or destroyed but not
// updated or finished.
Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

}  // namespace zelt
