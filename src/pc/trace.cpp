#include "pc/trace.h"

#include <cstdio>

#include "base/escape.h"

namespace rsvp::pc {

void Trace::call(const std::string& what) {
  if (watch_.failed()) {
    return;
  }
  std::fprintf(out_, "%lld %s\n", static_cast<long long>(clock_.ticks_since_start()), what.c_str());
  watch_.flush(out_);
}

void Trace::on_reset(std::int64_t tick) {
  if (watch_.failed()) {
    return;
  }
  std::fprintf(out_, "%lld reset\n", static_cast<long long>(tick));
  watch_.flush(out_);
}

std::string Trace::quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 32 || c >= 127) {
          out += base::hex_escape(c, base::HexCase::lower);
        } else {
          out += ch;
        }
        break;
    }
  }
  out += '"';
  return out;
}

}  // namespace rsvp::pc
