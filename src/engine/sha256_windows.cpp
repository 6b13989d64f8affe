// SHA-256 through the system's CNG provider, which uses the processor's SHA
// instructions where it has them.
#include <windows.h>
#include <bcrypt.h>

#include "engine/codecs.hpp"

namespace zelt {

// Owns both CNG handles, so that every early return in create() releases what was opened until
// then.
struct Sha256::State {
  struct CloseProvider {
    void operator()(void* provider) const { BCryptCloseAlgorithmProvider(provider, 0); }
  };
  struct DestroyHash {
    void operator()(void* hash) const { BCryptDestroyHash(hash); }
  };
  std::unique_ptr<void, CloseProvider> provider;
  std::unique_ptr<void, DestroyHash> hash;  // declared last: destroyed first
};

namespace {
EngineError digest_error() { return EngineError::message("SHA-256 digest failed"); }
}  // namespace

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// The destructor and the moves stand below State because unique_ptr can delete only a complete
// type.
Sha256::~Sha256() = default;

Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  BCRYPT_ALG_HANDLE provider = nullptr;
  // CNG returns an NTSTATUS, in which a negative value means failure.
  if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return fail(digest_error());
  // Owned before the next call, so that a failure to create the hash still closes the provider.
  state->provider.reset(provider);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no buffer given, CNG allocates the hash object itself; the null secret makes it a plain
  // hash, not a keyed one.
  if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0) return fail(digest_error());
  state->hash.reset(hash);
  return Sha256(std::move(state));
}

Status Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t portion = std::size_t{1} << 30;
  // 2.5 GiB go in as pieces of 1, 1 and 0.5 GiB. Empty input makes no call and succeeds.
  for (std::size_t at = 0; at < bytes.size(); at += portion) {
    const auto piece = bytes.subspan(at, std::min(portion, bytes.size() - at));
    // The parameter is not const, but the function only reads the bytes.
    if (BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(piece.data()), static_cast<ULONG>(piece.size()), 0) < 0) {
      return fail(digest_error());
    }
  }
  return {};
}

// Ends the calculation: the hash was created without the reusable flag, so no update() may follow.
Result<Digest> Sha256::finish() {
  Digest digest{};
  // The size passed must be exactly that of a SHA-256 digest, or the call fails.
  if (BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
    return fail(digest_error());
  }
  return digest;
}

}  // namespace zelt
