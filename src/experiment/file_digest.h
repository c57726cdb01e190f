// The SHA-256 digest of a file's contents (OpenSSL's libcrypto), to name
// exactly which trial list a run read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rsvp::experiment {

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// The digest of the regular file at `path`; nothing when it is not a regular
// file (a pipe would lose what the run is to read) or cannot be read.
std::optional<FileDigest> digest_of_file(const std::string& path);

}  // namespace rsvp::experiment
