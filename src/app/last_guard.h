// The last guard of every program's main (the native program, and the web
// build's two): whatever ends the program by an exception ends it with one
// line on standard error and status 1, never by abort().
//   int main(int argc, char** argv) {
//     return rsvp::app::guarded_main([&] { return run_command_line(...); });
//   }
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace rsvp::app {

// The line, ended, that says `e` ended the program: "rsvp: the run failed: "
// and its what(), "an unknown error" for one that is no std::exception, or
// "it was ended without a reason" when there is none (terminate() called
// with no exception in flight).
std::string last_words(std::exception_ptr e);

// Runs `body` and returns its status; after an exception that leaves it,
// last_words() on standard error and status 1. One thrown where none may be
// (a destructor, a noexcept function, another thread) ends the process at
// once with last_words() and status 1.
int guarded_main(const std::function<int()>& body);

}  // namespace rsvp::app
