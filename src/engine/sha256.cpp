/*
 * Computes SHA-256 through OpenSSL's EVP interface. create() prepares a context, update() feeds it
 * bytes in as many calls as needed, and finish() closes the calculation, after which the context
 * takes no more bytes.
 */
#include <openssl/evp.h>

#include "engine/codecs.hpp"

namespace zelt {

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context;
};

namespace {
EngineError digest_error() { return EngineError::message("SHA-256 digest failed"); }
}  // namespace

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// Defined here, where State is complete: unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;

Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  state->context.reset(EVP_MD_CTX_new());
  // These EVP calls return 1 on success. If initialising fails, state frees the context on return.
  if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1) {
    return fail(digest_error());
  }
  return Sha256(std::move(state));
}

Status Sha256::update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) return fail(digest_error());
  return {};
}

Result<Digest> Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return fail(digest_error());
  }
  return digest;
}

}  // namespace zelt
