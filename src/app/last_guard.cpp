#include "app/last_guard.h"

#include <cstdio>
#include <cstdlib>

#include "base/diagnostic.h"

namespace rsvp::app {

namespace {

// Installed as the terminate handler: an exception that no handler takes
// reaches it before the stack is unwound, so it is still the one in flight.
[[noreturn]] void last_guard() {
  const std::string line = last_words(std::current_exception());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::_Exit(1);
}

}  // namespace

std::string last_words(std::exception_ptr e) {
  std::string why = "it was ended without a reason";
  if (e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& thrown) {
      why = thrown.what();
    } catch (...) {
      why = "an unknown error";
    }
  }
  return base::diagnostic("the run failed: " + why) + "\n";
}

int guarded_main(const std::function<int()>& body) {
  std::set_terminate(last_guard);
  return body();
}

}  // namespace rsvp::app
