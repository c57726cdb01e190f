#include "study/secrets.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace rsvp::study {

namespace {

std::string hex_of(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("the system's random generator failed: ") +
                               std::strerror(errno));
    }
    got += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  return hex_of(bytes, sizeof bytes);
}

std::string hash_of(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex_of(digest, sizeof digest);
}

bool token_matches(const std::string& token, const std::string& stored_hash) {
  const std::string given = hash_of(token);
  return given.size() == stored_hash.size() &&
         CRYPTO_memcmp(given.data(), stored_hash.data(), given.size()) == 0;
}

}  // namespace rsvp::study
