// A study's texts files: each checked when the study is loaded, and each
// session given the one of its link's language, else of its browser's, else
// the study's first; the page's open answer carries it.
#include "study/study_texts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "experiment/screens/page_texts.h"
#include "serve/serve_fixture.h"
#include "study/study.h"

namespace rsvp::study {
namespace {

const std::string texts_dir = RSVP_SOURCE_DIR "/tests/experiment/texts/";
const std::string head = "name = \"S\"\ntoken = \"0123456789abcdef\"\nlists = [\"" RSVP_SOURCE_DIR
                         "/examples/trials.txt\"]\n[texts]\n";
// The token of the fixture's study (testing::study_text()).
const std::string fixture_token = "a-study-token-for-tests";
const std::string both =
    "files = { cs = \"" + texts_dir + "cs.toml\", de = \"" + texts_dir + "de.toml\" }\n";

TEST(StudyTexts, AStudysTextsFilesAreCheckedWhenItIsLoaded) {
  const struct {
    const char* what;
    std::string files;
    const char* message;
  } rows[] = {
      {"a file that cannot be read", "files = \"no-such.toml\"\n", "cannot read the texts file"},
      {"a file with problems", "files = \"" RSVP_SOURCE_DIR "/examples/study.toml\"\n",
       "has problems (rsvp check --texts"},
      {"listed under another language", "files = { en = \"" + texts_dir + "de.toml\" }\n",
       "listed as en but its language is de"},
      {"not a name", "files = 3\n", "a file name or a table"},
      {"a table of no names", "files = { de = 3 }\n", "files.de in [texts] must be a file name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    try {
      parse_study(head + row.files, "/labs/s.toml");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
  const Study s = parse_study(head + both, "/labs/s.toml");
  ASSERT_EQ(s.texts.size(), 2u);
  EXPECT_EQ(s.texts[0].language, "cs") << "in the order written";
  EXPECT_EQ(s.texts[1].path, texts_dir + "de.toml");
  EXPECT_TRUE(parse_study(head, "/labs/s.toml").texts.empty());
}

TEST(StudyTexts, ASessionGetsItsLinksLanguageElseItsBrowsersElseTheFirst) {
  const Study s = parse_study(head + both, "/labs/s.toml");
  const struct {
    const char* link;
    const char* accept_language;
    const char* given;
  } rows[] = {
      {"de", "cs", "de"},
      {"DE-at", "", "de"},  // the primary language, any case
      {"fr", "fr-FR,de;q=0.8,cs;q=0.5", "de"},
      {"", "en-GB, cs;q=0.9, de;q=0.95", "de"},  // by weight, not by place
      {"", "de;q=0, cs;q=0.1", "cs"},            // weight 0: not wanted
      {"", "*", "cs"},
      {"", "", "cs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.link) + " / " + row.accept_language);
    const StudyTexts* t = texts_for(s.texts, row.link, row.accept_language);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->language, row.given);
  }
  EXPECT_EQ(texts_for({}, "de", "de"), nullptr);
}

TEST(StudyTexts, ThePagesOpenAnswerCarriesTheChosenTextsFile) {
  testing::ServeFixture f("sqlite", testing::study_text() + "[texts]\n" + both);
  ASSERT_TRUE(f.problem().empty()) << f.problem();
  const std::string study = std::string("{\"study\":\"") + fixture_token + "\"";
  const auto by_link = f.post_open(study + ",\"language\":\"de\"}");
  ASSERT_TRUE(by_link);
  ASSERT_EQ(by_link->status, 201) << by_link->body;
  const auto j = nlohmann::json::parse(by_link->body);
  EXPECT_EQ(j["language"], "de");
  EXPECT_NE(j["texts"].get<std::string>().find("language = \"de\""), std::string::npos);
  EXPECT_EQ(j["closing"], "Vielen Dank. Ihre Ergebnisse sind gesendet.") << "the file's, over none";
  EXPECT_EQ(j["page_texts"]["withdraw"], "Von der Studie zurücktreten");

  httplib::Client c("127.0.0.1", f.port());
  const auto by_browser =
      c.Post("/api/open", {{"Accept-Language", "cs-CZ,cs;q=0.9"}}, study + "}", "application/json");
  ASSERT_TRUE(by_browser);
  ASSERT_EQ(by_browser->status, 201) << by_browser->body;
  EXPECT_EQ(nlohmann::json::parse(by_browser->body)["language"], "cs");
}

// The page asks for the study before any session: its own texts (the device
// check, the buttons, the endings) come in the language its session will
// have, the file's consent and closing over the study's.
TEST(StudyTexts, ThePagesStudyAnswerCarriesThePageTextsOfTheLinksLanguage) {
  testing::ServeFixture f("sqlite", testing::study_text() + "[texts]\nconsent = \"Go.\"\n" + both);
  ASSERT_TRUE(f.problem().empty()) << f.problem();
  httplib::Client c("127.0.0.1", f.port());
  const std::string study = std::string("{\"study\":\"") + fixture_token + "\"";
  const struct {
    const char* what;
    std::string body;
    const char* accept_language;
    const char* language;
    const char* start;
    const char* consent;
  } rows[] = {
      {"the link's", study + ",\"language\":\"de\"}", "cs", "de", "Start",
       "Mit Start beginnen Sie die Sitzung."},
      {"the browser's", study + "}", "cs-CZ,cs;q=0.9", "cs", "Začít",
       "Tlačítkem Začít zahájíte sezení."},
      {"the first", study + "}", "", "cs", "Začít", "Tlačítkem Začít zahájíte sezení."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto r = c.Post("/api/study", {{"Accept-Language", row.accept_language}}, row.body,
                          "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const auto j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["language"], row.language);
    EXPECT_EQ(j["page_texts"]["start"], row.start);
    EXPECT_EQ(j["consent"], row.consent);
    EXPECT_FALSE(j.contains("texts")) << "the file itself only with a session";
    EXPECT_EQ(j["page_texts"].size(), experiment::page_text_rules().size());
  }
}

TEST(StudyTexts, AStudyWithoutTextsGivesThePageItsEnglish) {
  testing::ServeFixture f("sqlite");
  ASSERT_TRUE(f.problem().empty()) << f.problem();
  httplib::Client c("127.0.0.1", f.port());
  const auto r = c.Post("/api/study", std::string("{\"study\":\"") + fixture_token + "\"}",
                        "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const auto j = nlohmann::json::parse(r->body);
  EXPECT_FALSE(j.contains("language"));
  EXPECT_EQ(j["page_texts"], nlohmann::json(experiment::english_page_texts()));
}

TEST(StudyTexts, AStudyWithoutTextsAnswersAsItAlwaysHas) {
  testing::ServeFixture f("sqlite");
  ASSERT_TRUE(f.problem().empty()) << f.problem();
  const auto r = f.post_open(std::string("{\"study\":\"") + fixture_token + "\"}");
  ASSERT_TRUE(r);
  const auto j = nlohmann::json::parse(r->body);
  EXPECT_FALSE(j.contains("texts"));
  EXPECT_FALSE(j.contains("language"));
}

}  // namespace
}  // namespace rsvp::study
