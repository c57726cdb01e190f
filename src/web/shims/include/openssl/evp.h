// The web build's stand-in for the part of OpenSSL's <openssl/evp.h> the
// layers use: a SHA-256 digest context (libcrypto has no WebAssembly build in
// Debian). The same calls and the same digests; nothing else of EVP.
#pragma once

#include <cstddef>

#define EVP_MAX_MD_SIZE 64

struct EVP_MD {
  int kind;
};
struct EVP_MD_CTX;
struct ENGINE;

EVP_MD_CTX* EVP_MD_CTX_new();
void EVP_MD_CTX_free(EVP_MD_CTX* ctx);
const EVP_MD* EVP_sha256();
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl);
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, std::size_t count);
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size);
