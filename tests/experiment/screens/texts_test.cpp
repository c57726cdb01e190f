// The texts file: the default file reads back as the protocol's texts, and
// each fault of a broken file is found at its key and line, all at once.
#include "experiment/screens/texts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/screens/page_texts.h"
#include "pc/cp437.h"
#include "support/text.h"

namespace rsvp::experiment {
namespace {

const pc::StrokeFont& font() {
  static const pc::StrokeFont f = pc::StrokeFont::load();
  return f;
}

const std::string& default_file() {
  static const std::string text = default_texts_file(font());
  return text;
}

// The default file with `key = ...` (to the end of a multi-line value) replaced by `line`.
std::string with_line(const std::string& key, const std::string& line) {
  std::string text = default_file();
  const std::size_t at = text.find("\n" + key + " = ");
  EXPECT_NE(at, std::string::npos) << key;
  const std::size_t value = at + key.size() + 4;
  const std::size_t end = text.compare(value, 3, "\'\'\'") == 0 ? text.find("\'\'\'", value + 3) + 3
                                                                : text.find('\n', at + 1);
  return text.replace(at + 1, end - at - 1, line);
}

// The default file with `from` (its first occurrence) replaced by `to`.
std::string with(const std::string& from, const std::string& to) {
  std::string text = default_file();
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The default file without its [page] table.
std::string without_page() {
  const std::string& text = default_file();
  return text.substr(0, text.find("\n[page]\n") + 1);
}

// The 1-based line of the file `text` on which `needle` starts.
int line_of(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST(TextsFile, TheDefaultFileReadsBackAsTheProtocolsTexts) {
  const TextsReading r = read_texts(default_file(), "en.toml", font());
  ASSERT_TRUE(r.texts.has_value());
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.texts->language, "en");
  for (const TextRule& rule : text_rules()) {
    SCOPED_TRACE(rule.key);
    EXPECT_EQ((*r.texts)[rule.id], rule.protocol_text);
    EXPECT_NE(default_file().find("\n# " + std::string(rule.key) + ": "), std::string::npos)
        << "each key has its rules above it";
  }
  for (const PageTextRule& rule : page_text_rules()) {
    SCOPED_TRACE(rule.key);
    EXPECT_EQ(r.texts->page.at(rule.key), rule.english);
    EXPECT_NE(default_file().find("\n# " + std::string(rule.key) + ": "), std::string::npos);
  }
  EXPECT_FALSE(r.texts->page.contains("consent")) << "the study's, which the file leaves alone";
  EXPECT_EQ(r.texts->page, Texts::protocol().page);
}

struct Broken {
  const char* name;
  std::string file;
  const char* key;      // where the problem is told
  std::string at_text;  // the problem's line is the one this starts on ("" for line 1)
  const char* says;     // in its message
};

void PrintTo(const Broken& b, std::ostream* os) {
  *os << b.name;
}

std::vector<Broken> broken_files() {
  const std::string long_line(80, 'x');
  std::vector<Broken> cases = {
      {"missing_key", with_line("complete", ""), "complete", "", "is missing"},
      {"unknown_key", with("\n# [page]:", "\nclosing = \"Bye\"\n# [page]:"), "closing",
       "closing =", "no key of a texts file"},
      {"no_language", with_line("language", ""), "language", "", "is missing"},
      {"bad_language", with_line("language", "language = \"German\""), "language",
       "language = \"German\"", "language tag"},
      {"not_a_string", with_line("next_trial", "next_trial = 3"), "next_trial", "next_trial = 3",
       "must be a string"},
      {"empty", with_line("next_trial", "next_trial = \"\""), "next_trial", "next_trial = \"\"",
       "empty"},
      {"line_too_long_on_its_own_line", with("GOOD LUCK !\n", long_line + "\n"), "practice_2_done",
       long_line, "has 80 characters"},
      {"too_many_lines",
       with("two more demonstration trials.\n",
            std::string(21, '\n') + "two more demonstration trials.\n"),
       "practice_1_done", "practice_1_done =", "25 lines"},
      {"no_final_line_feed", with_line("please_wait", "please_wait = \"Bitte warten\""),
       "please_wait", "please_wait =", "line feed"},
      {"letter_the_text_screen_lacks", with_line("please_wait", "please_wait = \"Čekejte\\n\""),
       "please_wait", "please_wait =", "U+010C"},
      {"character_the_stroke_font_lacks",
       with_line("next_trial", "next_trial = \"Weiter → RETURN → \""), "next_trial",
       "next_trial =", "U+2192 \"→\""},
      {"line_feed_in_a_graphics_text",
       with_line("example_done", "example_done = \"Weiter\\nmit RETURN:\""), "example_done",
       "example_done =", "one line"},
      {"too_wide_for_the_graphics_screen",
       with_line("block_done", "block_done = \"" + std::string(90, 'W') + "\""), "block_done",
       "block_done =", "pixels too wide"},
      {"placeholder_missing",
       with_line("block_completed", "block_completed = \"Block {block} fertig.\\n\""),
       "block_completed", "block_completed =", "{blocks} (it is missing)"},
      {"placeholder_twice",
       with_line("block_heading", "block_heading = \" {block} ** {block} \\n\""), "block_heading",
       "block_heading =", "{block} once"},
      {"unknown_placeholder",
       with_line("block_heading", "block_heading = \" ** BLOCK {block} {trial} \\n\""),
       "block_heading", "block_heading =", "no placeholder {trial}"},
      {"not_toml", default_file() + "welcome = \n", "", "welcome = \n", "not TOML"},
      // The default file ends in its [page] table: what is added goes into it.
      {"unknown_page_key", default_file() + "thanks = \"Danke\"\n", "page.thanks",
       "thanks =", "no key of [page]"},
      {"empty_page_text", default_file() + "closing = \"\"\n", "page.closing",
       "closing =", "not empty"},
      {"page_not_a_table", without_page() + "page = \"Danke\"\n", "page",
       "page =", "must be a table"},
      {"page_missing", without_page(), "page", "", "is missing"},
      {"page_key_missing", with_line("withdraw", ""), "page.withdraw", "[page]", "is missing"},
      {"page_placeholder_missing", with_line("not_sent", "not_sent = \"Nicht gesendet.\""),
       "page.not_sent", "not_sent =", "{reason} (it is missing)"},
      {"page_unknown_placeholder", with_line("start", "start = \"Los {name}\""), "page.start",
       "start =", "no placeholder {name}"},
      {"page_control_character", with_line("resume", "resume = \"Zur\\tck\""), "page.resume",
       "resume =", "control character U+0009"},
  };
  return cases;
}

class BrokenTexts : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenTexts, AreRefusedWithTheProblemAtItsKeyAndLine) {
  const Broken& b = GetParam();
  const TextsReading r = read_texts(b.file, "x.toml", font());
  EXPECT_FALSE(r.texts.has_value());
  ASSERT_EQ(r.problems.size(), 1u) << describe(r.problems.at(0), "x.toml");
  const TextProblem& p = r.problems[0];
  EXPECT_EQ(p.key, b.key);
  const std::string at = b.at_text.empty() ? std::string() : b.at_text;
  EXPECT_EQ(p.line, at.empty() ? 1 : line_of(b.file, "\n" + at) + 1) << p.message;
  EXPECT_NE(p.message.find(b.says), std::string::npos) << p.message;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BrokenTexts, ::testing::ValuesIn(broken_files()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextsFile, EveryProblemIsFoundAtOnceInTheOrderOfTheFile) {
  std::string text = with_line("next_trial", "next_trial = \"Дa\"");
  text = text.replace(text.find("\ncomplete = "), 1, "\nx");
  text.insert(text.find("\nlanguage"), "\nlanguage_of_the_page = \"de\"");
  const TextsReading r = read_texts(text, "x.toml", font());
  std::vector<std::string> keys;
  for (const TextProblem& p : r.problems) {
    keys.push_back(p.key);
  }
  // The missing key has no line of its own: the file's first.
  EXPECT_EQ(keys, (std::vector<std::string>{"complete", "language_of_the_page", "next_trial",
                                            "xcomplete"}));
}

TEST(TextsFile, ThePagesTextsAreReadFromItsPageTable) {
  const TextsReading r = read_texts(
      with_line("start", "start = \"Los\"") + "closing = \"Danke.\"\n", "x.toml", font());
  ASSERT_TRUE(r.texts.has_value()) << describe(r.problems.at(0), "x.toml");
  EXPECT_FALSE(r.texts->page.contains("consent"));
  EXPECT_EQ(r.texts->page.at("closing"), "Danke.");
  EXPECT_EQ(r.texts->page.at("start"), "Los");
  EXPECT_EQ(r.texts->page.at("withdraw"), "Withdraw from the study");
}

TEST(Texts, TheTextScreenGetsCodePage437AndPlaceholdersTheirNumbers) {
  EXPECT_EQ(to_cp437("Grüße, Äpfel\n"),
            "Gr\x81\xE1"
            "e, \x8Epfel\n");
  EXPECT_EQ(to_cp437("plain ASCII ~\n"), "plain ASCII ~\n");
  EXPECT_EQ(to_cp437("č"), "?");
  EXPECT_EQ(with_number("Block {block} von {blocks}", "{block}", 3), "Block 3 von {blocks}");
}

// A character that two codes of the table claimed would reach the screen as
// only one of them.
TEST(Texts, EachCharacterOfCodePage437IsWrittenAsItsOwnCode) {
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(cp437_code(pc::cp437[code]), code);
  }
  EXPECT_EQ(cp437_code(U'\n'), '\n') << "a line end stays one";
  EXPECT_EQ(cp437_code(U'\u010D'), -1) << "č is not in the code page";
}

}  // namespace
}  // namespace rsvp::experiment
