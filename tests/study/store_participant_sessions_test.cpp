// A participant code's sessions are counted once they have started (have a
// line), on SQLite and on PostgreSQL: an open that never starts uses
// nothing, and the bound is checked again at each session's line 1, so that
// two sessions opened before either started cannot both run.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "serve/each_store.h"
#include "serve/serve_fixture.h"
#include "study/session_states.h"

namespace rsvp::testing {
namespace {

const char* const open_p1 = R"({"study":"a-study-token-for-tests","participant":"p1"})";

class ParticipantSessions : public OnEachStore {
 protected:
  void SetUp() override {
    std::string text = study_text();
    text.replace(text.find("sessions_per_participant = 2"), 28, "sessions_per_participant = 1");
    start(text);
  }
  const std::string& line(std::size_t i) const { return native_session().lines[i]; }
  long long sessions_with_lines() {
    long long n = 0;
    for (const auto& s : f_->store().sessions("Test study")) {
      n += f_->store().lines(s.id).empty() ? 0 : 1;
    }
    return n;
  }
};

TEST_P(ParticipantSessions, AnOpenThatNeverStartsUsesNoSession) {
  const Link left = f_->open("p1");  // the tab closed during the instructions
  const Link next = f_->open("p1");
  ASSERT_EQ(f_->post_line(next, 1, line(0))->status, 201);
  const auto refused = f_->post_open(open_p1);
  EXPECT_EQ(refused->status, 403) << "once a session has a line, the code has used it";
  EXPECT_EQ(refused->body, std::string(study::sessions_used_reason) + "\n");
  EXPECT_EQ(f_->post_line(left, 1, line(0))->status, 403) << "nor may the first start now";
  EXPECT_TRUE(f_->store().lines(left.session).empty());
  EXPECT_EQ(f_->store().sessions("Test study").at(0).state, study::states::running);
}

TEST_P(ParticipantSessions, OfTwoSessionsOpenedBeforeEitherStartedTheFirstLine1Wins) {
  const Link a = f_->open("p1");
  const Link b = f_->open("p1");
  ASSERT_EQ(f_->post_line(b, 1, line(0))->status, 201);
  const auto refused = f_->post_line(a, 1, line(0));
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, std::string(study::sessions_used_reason) + "\n");
  EXPECT_EQ(f_->post_line(a, 2, line(1))->status, 409) << "nothing of it was stored";
  EXPECT_TRUE(f_->store().lines(a.session).empty());
  EXPECT_EQ(f_->post_line(b, 1, line(0))->status, 200) << "a resend of the winner's line 1";
  EXPECT_EQ(f_->post_line(b, 2, line(1))->status, 201);
  EXPECT_EQ(f_->store().lines(b.session).size(), 2U);
}

TEST_P(ParticipantSessions, Line1sOfOneCodeSentAtOnceStartOneSession) {
  std::vector<Link> links;
  for (int i = 0; i < 8; ++i) {
    links.push_back(f_->open("p1"));
  }
  std::vector<int> status(links.size(), 0);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < links.size(); ++i) {
    senders.emplace_back([&, i] {
      const auto r = f_->post_line(links[i], 1, line(0));
      status[i] = r ? r->status : -1;
    });
  }
  for (std::thread& t : senders) {
    t.join();
  }
  EXPECT_EQ(std::count(status.begin(), status.end(), 201), 1);
  EXPECT_EQ(std::count(status.begin(), status.end(), 403), 7);
  EXPECT_EQ(sessions_with_lines(), 1);
}

TEST_P(ParticipantSessions, ASessionEndedBeforeItsFirstLineIsNotCounted) {
  struct Row {
    const char* what;
    const char* state;  // the page's ending of the first session
    bool line;          // whether it had a line first: it counts
  };
  const Row rows[] = {
      {"not run", study::states::not_run, false},
      {"withdrawn before a line", study::states::withdrawn, false},
      {"withdrawn after a line", study::states::withdrawn, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string code = "p" + std::to_string(++n);
    const Link first = f_->open(code);
    if (row.line) {
      ASSERT_EQ(f_->post_line(first, 1, line(0))->status, 201);
    }
    ASSERT_EQ(f_->store().withdraw({first.session, first.token, row.state}).outcome,
              study::Outcome::stored);
    const auto again =
        f_->post_open(R"({"study":"a-study-token-for-tests","participant":")" + code + "\"}");
    EXPECT_EQ(again->status, row.line ? 403 : 201);
    if (again->status == 201) {
      const auto j = nlohmann::json::parse(again->body);
      EXPECT_EQ(f_->post_line({j["session"], j["token"]}, 1, line(0))->status, 201);
    }
  }
}

TEST_P(ParticipantSessions, SessionsWithoutACodeAreNotCounted) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f_->post_line(f_->open(""), 1, line(0))->status, 201);
  }
  EXPECT_EQ(sessions_with_lines(), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, ParticipantSessions, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace rsvp::testing
