#include "experiment/records/session_record_reader.h"

namespace rsvp::experiment {

base::Result<Json> parse_session_record(const std::string& text) {
  try {
    Json j = Json::parse(text);
    if (!j.is_object()) {
      return base::Failure{"not a JSON object"};
    }
    return j;
  } catch (const Json::exception& e) {
    return base::Failure{e.what()};
  }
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
