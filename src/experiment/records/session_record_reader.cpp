#include "experiment/records/session_record_reader.h"

namespace rsvp::experiment {

ParsedRecord parse_session_record(const std::string& text) {
  ParsedRecord parsed;
  try {
    Json j = Json::parse(text);
    if (!j.is_object()) {
      parsed.why_not = "not a JSON object";
      return parsed;
    }
    parsed.document = std::move(j);
  } catch (const Json::exception& e) {
    parsed.why_not = e.what();
  }
  return parsed;
}

const Json* record_value(const Json& record, std::initializer_list<const char*> keys) {
  const Json* at = &record;
  for (const char* k : keys) {
    if (!at->is_object() || !at->contains(k)) {
      return nullptr;
    }
    at = &(*at)[k];
  }
  return at;
}

}  // namespace rsvp::experiment
