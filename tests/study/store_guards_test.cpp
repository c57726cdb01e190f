// The SQLite database's own guards, on the store alone: its files made 0600
// whatever the umask, a symbolic link refused, a database removed or
// replaced under the store refused rather than written into unlinked, and
// the reading open (export's) creating, migrating and accepting nothing but
// a database of this program's schema.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "serve/serve_fixture.h"
#include "study/secrets.h"
#include "support/text.h"

namespace rsvp::testing {
namespace {

namespace fs = std::filesystem;

class StoreGuards : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A session opened in `store`, with its first line stored.
  std::string session_with_a_line(study::Store& store) {
    const std::string id = study::random_token();
    study::OpenRequest open{
        "s", "", 1, id, study::hash_of("t"), "2027-01-04T12:00:00Z", [](long long) {
          return study::AssignedList{"", "trials.txt", 0, 0};
        }};
    EXPECT_EQ(store.open_session(open).verdict.outcome, study::Outcome::stored);
    EXPECT_EQ(store.append_line({id, "t", 1, native_session().lines[0], "now"}).outcome,
              study::Outcome::stored);
    return id;
  }

  std::string dir_ = temporary_directory();
};

// Runs `sql` on the SQLite file at `path`.
void sqlite_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(db);
}

TEST_F(StoreGuards, TheDatabaseAndItsLogAreMadeReadableByTheServersUserAlone) {
  const mode_t before = ::umask(0);
  {
    const auto store = study::open_store(path("study.sqlite3"));
    session_with_a_line(*store);
    for (const char* name : {"study.sqlite3", "study.sqlite3-wal", "study.sqlite3-shm"}) {
      SCOPED_TRACE(name);
      struct stat st {};
      ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
  ::umask(before);
}

TEST_F(StoreGuards, ADatabaseRemovedOrReplacedUnderTheStoreIsRefusedAndNothingIsAcknowledged) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> fault;
  };
  const Case cases[] = {
      {"every file removed",
       [](const std::string& db) {
         for (const char* end : {"", "-wal", "-shm"}) {
           fs::remove(db + end);
         }
       }},
      {"the file removed, its log left", [](const std::string& db) { fs::remove(db); }},
      {"another file renamed over it",
       [](const std::string& db) {
         std::ofstream(db + ".new") << "";
         fs::rename(db + ".new", db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = path(std::string("s") + std::to_string(&c - cases) + ".sqlite3");
    const auto store = study::open_store(db);
    const std::string id = session_with_a_line(*store);
    c.fault(db);
    EXPECT_THROW(store->append_line({id, "t", 2, native_session().lines[1], "now"}),
                 study::DatabaseReplaced);
    EXPECT_THROW(store->put_record({id, "t", native_session().record, "now"}),
                 study::DatabaseReplaced);
    EXPECT_THROW(store->counts("s"), study::DatabaseReplaced);
  }
}

TEST_F(StoreGuards, OpeningRefusesALinkAndReadingRefusesAllButThisProgramsDatabase) {
  const std::string db = path("study.sqlite3");
  study::open_store(db);
  fs::create_symlink(db, path("link.sqlite3"));
  sqlite_exec(path("old.sqlite3"),
              "CREATE TABLE rsvp_schema (version BIGINT NOT NULL);"
              "INSERT INTO rsvp_schema VALUES (1)");
  sqlite_exec(path("newer.sqlite3"),
              "CREATE TABLE rsvp_schema (version BIGINT NOT NULL);"
              "INSERT INTO rsvp_schema VALUES (99)");
  sqlite_exec(path("other.sqlite3"), "CREATE TABLE notes (text TEXT)");
  struct Case {
    const char* what;
    std::function<void()> open;
    std::string reason;
  };
  const Case cases[] = {
      {"a link, to write", [&] { study::open_store(path("link.sqlite3")); }, "symbolic link"},
      {"a link, to read", [&] { study::open_store_to_read(path("link.sqlite3")); },
       "symbolic link"},
      {"a missing file, to read", [&] { study::open_store_to_read(path("tow.sqlite3")); },
       "no database"},
      {"an older schema, to read", [&] { study::open_store_to_read(path("old.sqlite3")); },
       "version 1, this program reads version"},
      {"a newer schema, to write", [&] { study::open_store(path("newer.sqlite3")); },
       "newer than this program's"},
      {"another program's database, to read",
       [&] { study::open_store_to_read(path("other.sqlite3")); }, "no schema version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.open();
      ADD_FAILURE() << "opened";
    } catch (const study::Unavailable& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(path("tow.sqlite3"))) << "reading created the file";
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open(path("old.sqlite3").c_str(), &old), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(old, "SELECT flag FROM rsvp_sessions", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << "reading migrated the database";
  sqlite3_close(old);
  EXPECT_NO_THROW(study::open_store_to_read(db));
}

TEST_F(StoreGuards, ASessionWrittenByAnotherServerIsReadAnewBeforeItsNextLine) {
  const std::string db = path("shared.sqlite3");
  const auto here = study::open_store(db);
  const auto there = study::open_store(db);
  const std::string id = session_with_a_line(*here);
  const auto& lines = native_session().lines;
  const auto append = [&](study::Store& s, long long n) {
    return s.append_line({id, "t", n, lines[static_cast<std::size_t>(n - 1)], "now"}).outcome;
  };
  EXPECT_EQ(append(*here, 2), study::Outcome::stored);
  EXPECT_EQ(append(*there, 3), study::Outcome::stored);
  EXPECT_EQ(append(*there, 4), study::Outcome::stored);
  EXPECT_EQ(append(*here, 5), study::Outcome::stored) << "the line after the other server's";
  EXPECT_EQ(append(*here, 4), study::Outcome::already_stored);
  EXPECT_EQ(here->append_line({id, "t", 6, lines[6], "now"}).outcome, study::Outcome::invalid)
      << "the run's order after the other server's lines";
  EXPECT_EQ(here->lines(id).size(), 5u);
}

}  // namespace
}  // namespace rsvp::testing
