#include "app/last_guard.h"

#include <cstdio>
#include <cstdlib>

#include "base/diagnostic.h"

namespace rsvp::app {

namespace {

void say_last_words() {
  const std::string line = last_words(std::current_exception());
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Installed as the terminate handler: an exception thrown where none may be
// reaches it with the exception still in flight.
[[noreturn]] void last_guard() {
  say_last_words();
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
  // Caught here rather than left to the terminate handler: under WebAssembly
  // an exception that leaves main never reaches that handler, and the page
  // hears of the end only through the status that main gives exit().
  try {
    return body();
  } catch (...) {
    say_last_words();
    return 1;
  }
}

}  // namespace rsvp::app
