#include "study/design.h"

#include <toml++/toml.h>
#include <stdexcept>

#include "experiment/layout.h"

namespace rsvp::study {

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

int code_of(const std::string& key, const std::string& name, const std::string& where) {
  if (key.size() != 1 || key[0] < '0' || key[0] > '9') {
    fail(name, where + ": \"" + key + "\" is not a trial-type code 0 to 9");
  }
  return key[0] - '0';
}

std::array<int, 10> read_codes(const toml::table& block, const std::string& name,
                               const std::string& where, int trials) {
  const toml::table* codes = block["codes"].as_table();
  if (codes == nullptr) {
    fail(name, where + ".codes is missing (a table of trials per code)");
  }
  std::array<int, 10> counts{};
  int total = 0;
  for (const auto& [key, value] : *codes) {
    const int code = code_of(std::string(key.str()), name, where + ".codes");
    const std::optional<std::int64_t> n = value.value<std::int64_t>();
    if (!n || *n < 0 || *n > trials) {
      fail(name, where + ".codes." + std::string(key.str()) + " must be a count from 0 to " +
                     std::to_string(trials));
    }
    counts[code] = static_cast<int>(*n);
    total += counts[code];
  }
  if (total != trials) {
    fail(name, where + ".codes give " + std::to_string(total) + " trials; a " + where +
                   " block has " + std::to_string(trials));
  }
  return counts;
}

std::array<char, 2> read_demonstrations(const toml::table& block, const std::string& name,
                                        std::array<char, 2> fallback) {
  const toml::node_view<const toml::node> node = block["demonstrations"];
  if (!node) {
    return fallback;
  }
  const toml::array* list = node.as_array();
  if (list == nullptr || list->size() != 2) {
    fail(name, "practice.demonstrations must be a list of two codes");
  }
  std::array<char, 2> codes{};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<std::int64_t> c = (*list)[i].value<std::int64_t>();
    if (!c || *c < 0 || *c > 9) {
      fail(name, "practice.demonstrations must be a list of two codes 0 to 9");
    }
    codes[i] = static_cast<char>('0' + *c);
  }
  return codes;
}

void refuse_unknown_keys(const toml::table& t, const std::string& name, const std::string& where,
                         std::initializer_list<const char*> known) {
  for (const auto& [key, value] : t) {
    bool ok = false;
    for (const char* k : known) {
      ok = ok || key.str() == k;
    }
    if (!ok) {
      fail(name, "unknown key " + where + std::string(key.str()));
    }
  }
}

const toml::table& block_table(const toml::table& doc, const char* key, const std::string& name) {
  const toml::table* t = doc[key].as_table();
  if (t == nullptr) {
    fail(name, std::string("[") + key + "] is missing");
  }
  return *t;
}

}  // namespace

Design default_design() {
  Design d;
  d.practice = {1, 3, 2, 1, 3, 2, 2, 0, 0, 0};
  d.main = {1, 6, 4, 2, 8, 6, 4, 0, 0, 1};
  d.demonstrations = {'4', '1'};
  return d;
}

Design parse_design(const std::string& text, const std::string& name) {
  toml::table doc;
  try {
    doc = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    fail(name,
         "line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  refuse_unknown_keys(doc, name, "", {"practice", "main"});
  const toml::table& practice = block_table(doc, "practice", name);
  const toml::table& main = block_table(doc, "main", name);
  refuse_unknown_keys(practice, name, "practice.", {"codes", "demonstrations"});
  refuse_unknown_keys(main, name, "main.", {"codes"});
  Design d;
  d.practice = read_codes(practice, name, "practice", experiment::trials_in_block(-1));
  d.main = read_codes(main, name, "main", experiment::trials_in_block(0));
  d.demonstrations = read_demonstrations(practice, name, default_design().demonstrations);
  return d;
}

}  // namespace rsvp::study
