// The backend registry: a backend by name, and an unknown name answered with
// the known ones.
#include "pc/backends/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "pc/keyboard.h"
#include "pc/run_ended.h"

namespace {

TEST(BackendRegistry, MakesTheHeadlessBackendOnItsKeyScript) {
  std::FILE* keys = std::tmpfile();
  std::fputs("x", keys);
  std::rewind(keys);
  rsvp::pc::BackendSettings settings;
  settings.keys = keys;
  const auto backend = rsvp::pc::make_backend("headless", settings);
  rsvp::pc::KeyQueue queue;
  backend->wait_for_key(queue);
  EXPECT_EQ(queue.pop(), std::optional<std::uint8_t>('x'));
  EXPECT_THROW(backend->wait_for_key(queue), rsvp::pc::RunEnded);  // the script has ended
  std::fclose(keys);
}

TEST(BackendRegistry, AnUnknownNameListsTheKnownOnes) {
  try {
    rsvp::pc::make_backend("teletype", {});
    ADD_FAILURE() << "an unknown backend was made";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown backend teletype (known: headless, window)");
  }
  for (const auto& entry : rsvp::pc::backend_registry()) {
    EXPECT_NE(std::string(entry.summary), "") << entry.name;
  }
}

}  // namespace
