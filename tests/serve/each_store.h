// A test run once on each store, SQLite and a real PostgreSQL server (its
// parameter names the one), with a collection server of its own on it;
// skipped where that store cannot run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "serve/serve_fixture.h"

namespace rsvp::testing {

class OnEachStore : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { start(study_text()); }
  // The server on the study file `study`.
  void start(const std::string& study) {
    f_ = std::make_unique<ServeFixture>(GetParam(), study);
    if (!f_->problem().empty()) {
      GTEST_SKIP() << f_->problem();
    }
  }
  std::unique_ptr<ServeFixture> f_;
};

// `check(f)` on a server of each store in turn, SQLite first; where a store
// cannot run, its turn and the rest of the test are skipped.
inline void on_each_store(const std::function<void(ServeFixture&)>& check) {
  for (const char* store : {"sqlite", "postgres"}) {
    SCOPED_TRACE(store);
    ServeFixture f(store);
    if (!f.problem().empty()) {
      GTEST_SKIP() << f.problem();
    }
    check(f);
  }
}

}  // namespace rsvp::testing
