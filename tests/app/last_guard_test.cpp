// The last guard every main runs under: whatever ends the program by an
// exception, wherever it is thrown, ends it with one line and status 1,
// never by abort().
#include "app/last_guard.h"

#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace rsvp::app {
namespace {

void throws() {
  throw std::runtime_error("a destructor threw");
}

// As a destructor or a callback that may not throw runs code that does.
void runs_in_noexcept(void (*f)()) noexcept {
  f();
}

// Runs `body` under guarded_main as a program's main runs: with no handler
// above it (the death test's own would take an exception that escapes), on a
// thread of its own; the status it returns is the process's.
void as_main(const std::function<int()>& body) {
  std::thread([&] { std::exit(guarded_main(body)); }).join();
}

TEST(LastGuard, SaysWhatEndedTheProgramInOneLine) {
  struct Case {
    const char* name;
    std::exception_ptr e;
    const char* line;
  } cases[] = {
      {"a library's exception", std::make_exception_ptr(std::runtime_error("bad_alloc")),
       "rsvp: the run failed: bad_alloc\n"},
      {"no std::exception", std::make_exception_ptr(42),
       "rsvp: the run failed: an unknown error\n"},
      {"no exception at all", nullptr, "rsvp: the run failed: it was ended without a reason\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(last_words(c.e), c.line);
  }
}

TEST(LastGuard, GivesTheStatusOfABodyThatReturns) {
  EXPECT_EQ(guarded_main([] { return 0; }), 0);
  EXPECT_EQ(guarded_main([] { return 3; }), 3);
}

TEST(LastGuardDeathTest, EndsWithOneLineAndStatusOneWhereverTheExceptionIsThrown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<int()> body;
    const char* line;
  } cases[] = {
      {"out of main", []() -> int { throw std::runtime_error("the disk is gone"); },
       "^rsvp: the run failed: the disk is gone\n$"},
      {"not a std::exception", []() -> int { throw 7; },
       "^rsvp: the run failed: an unknown error\n$"},
      {"inside a noexcept function",
       [] {
         runs_in_noexcept(throws);
         return 0;
       },
       "^rsvp: the run failed: a destructor threw\n$"},
      {"on another thread",
       [] {
         std::thread([] { throw std::logic_error("a worker failed"); }).join();
         return 0;
       },
       "^rsvp: the run failed: a worker failed\n$"},
      {"terminate() with nothing in flight",
       [] {
         std::terminate();
         return 0;
       },
       "^rsvp: the run failed: it was ended without a reason\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(as_main(c.body), ::testing::ExitedWithCode(1), c.line);
  }
}

}  // namespace
}  // namespace rsvp::app
