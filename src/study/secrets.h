// The secrets of a collection: write tokens, session ids and the admin token
// are 128 bits from the system's generator (getrandom), as 32 lower-case hex
// digits; only their SHA-256 is ever stored, and a token given is compared
// with a stored hash in constant time.
#pragma once

#include <string>

namespace rsvp::study {

// 128 random bits as 32 hex digits. Throws std::runtime_error when the
// system's generator fails.
std::string random_token();

// SHA-256 of `text`, as 64 hex digits.
std::string hash_of(const std::string& text);

// Whether SHA-256 of `token` is `stored_hash`, compared in constant time.
bool token_matches(const std::string& token, const std::string& stored_hash);

}  // namespace rsvp::study
