// SHA-256 (FIPS 180-4) behind the EVP calls of include/openssl/evp.h, for the
// web build. tests/web/node_headless_test.sh checks that the session record of
// a run under Node gives the trial list the digest the native program gives.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

struct EVP_MD_CTX {
  std::array<std::uint32_t, 8> state;
  std::array<unsigned char, 64> block;
  std::size_t used = 0;
  std::uint64_t total_bytes = 0;
};

namespace {

constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::uint32_t rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) {
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::array<std::uint32_t, 8> v = h;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
    const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const std::uint32_t t1 = v[7] + s1 + choice + round_constants[i] + w[i];
    const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
    const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
  }
  for (int i = 0; i < 8; ++i) {
    h[i] += v[i];
  }
}

const EVP_MD sha256_kind{256};

}  // namespace

EVP_MD_CTX* EVP_MD_CTX_new() {
  return new (std::nothrow) EVP_MD_CTX{};
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  delete ctx;
}

const EVP_MD* EVP_sha256() {
  return &sha256_kind;
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE*) {
  if (type != &sha256_kind) {
    return 0;
  }
  *ctx = EVP_MD_CTX{};
  ctx->state = initial_state;
  return 1;
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  ctx->total_bytes += count;
  while (count > 0) {
    const std::size_t n = std::min(count, ctx->block.size() - ctx->used);
    std::memcpy(ctx->block.data() + ctx->used, bytes, n);
    ctx->used += n;
    bytes += n;
    count -= n;
    if (ctx->used == ctx->block.size()) {
      compress(ctx->state, ctx->block.data());
      ctx->used = 0;
    }
  }
  return 1;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  const std::uint64_t bits = ctx->total_bytes * 8;
  const unsigned char one = 0x80, zero = 0;
  EVP_DigestUpdate(ctx, &one, 1);
  while (ctx->used != 56) {
    EVP_DigestUpdate(ctx, &zero, 1);
  }
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) {
    length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  }
  EVP_DigestUpdate(ctx, length, 8);
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) {
      md[4 * i + b] = static_cast<unsigned char>(ctx->state[i] >> (24 - 8 * b));
    }
  }
  if (size != nullptr) {
    *size = 32;
  }
  return 1;
}
