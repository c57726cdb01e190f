// Reading a session record back: the one reader of what session_record.h
// writes, for every tool that reads records. A record is taken when its text
// is one JSON object; its values are then found by the keys of
// session_record_keys.h, and a tool says what it makes of a missing one.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include "base/result.h"

namespace rsvp::experiment {

using Json = nlohmann::ordered_json;

// The record in `text`, or why it is none: the JSON parser's message, or
// "not a JSON object".
base::Result<Json> parse_session_record(const std::string& text);

// The value at `keys` in turn (an object's member, then its member ...), or
// nullptr when one of them is missing.
const Json* record_value(const Json& record, std::initializer_list<const char*> keys);

}  // namespace rsvp::experiment
