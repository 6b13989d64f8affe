/*
 * Hashes with the platform's own library, CNG on Windows and OpenSSL elsewhere, and turns a
 * failure of either into an exception, so that a caller never gets a half-made digest.
 */
#include "support/digest.hpp"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace zelt::testing {

std::array<unsigned char, 32> sha256_of(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE provider = nullptr;
  // An NTSTATUS of zero or above means success; && skips the hashing when no provider was opened.
  const bool done =
      BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
      BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), digest.data(), digest.size()) >= 0;
  if (provider != nullptr) BCryptCloseAlgorithmProvider(provider, 0);
#else
  unsigned int length = 0;
  const bool done =
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1;
#endif
  if (!done) throw std::runtime_error("SHA-256 failed");
  return digest;
}

}  // namespace zelt::testing
