// The answer of a fallible helper that makes something: the value it made, or
// the one line that says why it made none. A step that makes nothing but may
// be refused returns std::optional<std::string>: the line, or nothing when it
// went through. Exceptions are kept for what ends a run or a command.
//
//   base::Result<Rows> read(...) { ...; return base::Failure{"line 3 is not a row"}; ... return
//   rows; } if (auto rows = read(...)) use(*rows); else say(rows.reason());
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace rsvp::base {

// Why a Result holds no value.
struct Failure {
  std::string reason;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}                    // NOLINT: a value is a result
  Result(Failure failure) : reason_(std::move(failure.reason)) {}  // NOLINT: so is a failure

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // Why there is no value; empty when there is one.
  const std::string& reason() const { return reason_; }

 private:
  std::optional<T> value_;
  std::string reason_;
};

}  // namespace rsvp::base
