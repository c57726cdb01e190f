// rsvp report: the tidy tables of the hand-derived run row by row, strict
// reading of unsound files, the BIDS files and the figures read back as
// pictures.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "experiment/file_digest.h"
#include "experiment/records/result_reader.h"
#include "support/hand_derived_run.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/figures.h"
#include "tools/report/plot_parts.h"
#include "tools/report/report.h"
#include "tools/report/session_sources.h"
#include "tools/report/table.h"
#include "tools/report/timing_summary.h"

namespace {

using rsvp::testing::f_codes;
using rsvp::testing::order14;
using rsvp::testing::order32;
using rsvp::testing::read_file;
using rsvp::testing::read_stream;
using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;
using rsvp::testing::stepped;

using ReportRun = rsvp::testing::ToolRun;

ReportRun report(const std::vector<std::string>& args) {
  return rsvp::testing::run_tool(rsvp::tools::report::report_main, args);
}

// CSV records without their CR LF ends.
std::vector<std::string> csv_lines(const std::string& path) {
  std::vector<std::string> lines = split_lines(read_file(path));
  for (std::string& l : lines) {
    EXPECT_FALSE(l.empty() || l.back() != '\r') << "a record without CR LF: " << l;
    if (!l.empty() && l.back() == '\r') {
      l.pop_back();
    }
  }
  return lines;
}

std::string ms(int ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ticks * 1192.0 * 1000.0 / 1193182.0);
  return text;
}

// One trials.csv row as derived by hand; the run is free-running with a
// timing log, on the virtual clock: no frames, onsets exactly on schedule;
// its hand-written record lists no trials affected (frames_missed and
// focus_lost empty).
std::string row(int block, int p, int itrial, char code, const std::string& cond_stair_targets,
                const std::string& stream, const std::string& targets, const std::string& response,
                const std::string& scores, bool correct, int ticks) {
  const int serial_base[] = {0, 14, 28, 60, 92, 124};
  const std::string c(1, code);
  return "results," + std::to_string(block) + "," + (block < 0 ? "true" : "false") + "," +
         std::to_string(p) + "," + std::to_string(itrial) + "," +
         std::to_string(serial_base[block + 2] + p) + "," + c + "," + cond_stair_targets + "," +
         stream + "," + targets + "," + response + "," + scores + "," +
         (correct ? "true" : "false") + "," + std::to_string(ticks) + "," + ms(ticks) + ",,0.0,,,";
}

std::vector<std::string> expected_trial_rows() {
  std::vector<std::string> e;
  for (int p = 0; p < 14; ++p) {
    e.push_back(row(-2, p, order14[p], '1', "C,2,2", "ptKrMns", "KM", "KM*", "1,2,1,1", true,
                    stepped(160, -34, p)));
  }
  for (int p = 0; p < 14; ++p) {
    e.push_back(row(-1, p, order14[p], '4', "C,3,3", "ptKRMns", "KRM", "KRM", "2,2,2,3", true,
                    stepped(160, -34, p)));
  }
  for (int p = 0; p < 32; ++p) {
    e.push_back(row(0, p, order32[p], '2', "R,2,2", "ptKrKns", "KK", "KK*", "1,2,1,1", true, 58));
  }
  for (int p = 0; p < 32; ++p) {
    e.push_back(row(1, p, order32[p], '5', "R,3,3", "ptKRKns", "KRK", "KR*", "1,1,1,2", false, 58));
  }
  for (int p = 0; p < 32; ++p) {  // codes 0, 3, 6, 9: F 2 on staircase 3, F 2 on 2, F 3, F 2 on 3
    const char code = f_codes[order32[p] % 4];
    const std::string kind = code == '3' ? "F,2,2" : code == '6' ? "F,3,3" : "F,3,2";
    e.push_back(row(2, p, order32[p], code, kind, "ptrnKLM", "KLM", "***", "0,0,0,0", false, 58));
  }
  for (int p = 0; p < 32; ++p) {
    e.push_back(row(3, p, order32[p], '7', "C,2,2", "ptKrMns", "KM", "XX*", "0,0,0,0", false,
                    stepped(58, 34, p)));
  }
  return e;
}

// The session record a run leaves beside its result file, as far as the
// report reads it.
void write_record(const RunFixture& f) {
  const auto digest = rsvp::experiment::digest_of_file(f.path("trials.txt"));
  ASSERT_TRUE(digest);
  nlohmann::json record = {
      {"format", 1},
      {"trial_list", {{"path", f.path("trials.txt")}, {"bytes", 0}, {"sha256", digest->sha256}}},
      {"ending", {{"kind", "complete"}, {"status", 0}, {"result_lines", 162}}},
      {"options", {{"timing_log", f.path("results.txt.timing.csv")}}}};
  f.write("results.txt.session.json", record.dump());
}

class HandDerivedReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 1,
                      {"--timing-log", run.path("results.txt.timing.csv")}),
              0)
        << run.diagnostics();
    write_record(run);
  }
  ReportRun report_to(const std::string& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {run.path("results.txt"), "-o", run.path(dir)};
    args.insert(args.end(), extra.begin(), extra.end());
    return report(args);
  }
  RunFixture run;
};

TEST_F(HandDerivedReport, TrialsTableMatchesTheRunRowByRow) {
  const ReportRun r = report_to("out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = csv_lines(run.path("out/trials.csv"));
  ASSERT_EQ(lines.size(), 157u);
  EXPECT_EQ(lines[0],
            "session,block,practice,position,line_index,serial,code,condition,staircase,"
            "num_targets,stream,targets,response,l2,l3,s2,s3,correct,lett_time_ticks,"
            "lett_time_ms,frames_shown,onset_error_us,frames_missed,focus_lost,hidden");
  const auto want = expected_trial_rows();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(lines[i + 1], want[i]) << "row " << i + 1;
  }
}

TEST_F(HandDerivedReport, BlocksTableHasOneRowPerCounterLine) {
  ASSERT_EQ(report_to("out").status, 0);
  const std::vector<std::string> want = {
      "session,block,practice,trials,c2,c3,r2,r3,c2_trials,c3_trials,r2_trials,r3_trials,"
      "c2_accuracy,c3_accuracy,r2_accuracy,r3_accuracy,lett2_time_ticks,lett3_time_ticks",
      "results,-2,true,14,14,0,0,0,14,0,0,0,1.0000,,,,58,160",
      "results,-1,true,14,0,14,0,0,0,14,0,0,,1.0000,,,58,58",
      "results,0,false,32,0,0,32,0,0,0,32,0,,,1.0000,,58,58",
      "results,1,false,32,0,0,0,0,0,0,0,32,,,,0.0000,58,58",
      "results,2,false,32,0,0,0,0,0,0,0,0,,,,,58,58",
      "results,3,false,32,0,0,0,0,32,0,0,0,0.0000,,,,330,58",
  };
  EXPECT_EQ(csv_lines(run.path("out/blocks.csv")), want);
}

TEST_F(HandDerivedReport, ATrialListChangedSinceTheRunGivesNoCodes) {
  run.write("trials.txt", rsvp::testing::small_list() + "\n");
  const ReportRun r = report_to("out");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("has changed since the run (its SHA-256 differs)"), std::string::npos)
      << r.err;
  const auto lines = csv_lines(run.path("out/trials.csv"));
  ASSERT_EQ(lines.size(), 157u);
  EXPECT_EQ(lines[1].substr(0, 29), "results,-2,true,0,3,0,,C,2,2,");
}

// Without the trial-type codes (no session record), num_targets follows the
// condition and the staircase, and for F on the three-target staircase the
// stream; every character that is not a small letter (a capital, a digit, a
// sign: all shown red) is a target. Block 2 of the hand-derived run, with a
// stream for each of its four F codes (by line index modulo 4).
TEST(ReportWithoutCodes, NumTargetsAndTargetsFollowTheStreamAndTheStaircase) {
  struct FRow {
    const char* stream;  // as in the trial list
    const char* targets;
    const char* num_targets;
  };
  const FRow rows[] = {
      {"p t r n K m M", "KM", "2"},   // code 0, staircase 3: the stream's two targets
      {"p t r n K L M", "KLM", "2"},  // code 3, staircase 2: two, whatever the stream
      {"p t r n K 7 M", "K7M", "3"},  // code 6: a digit is a target
      {"p t r n K + m", "K+", "2"},   // code 9, staircase 3: so is a sign
  };
  auto list = split_lines(rsvp::testing::small_list());
  const std::size_t block2 = 2 + 14 + 2 + 14 + 32 + 32;  // its first line's index
  for (std::size_t k = 0; k < 32; ++k) {
    list[block2 + k] = std::string(1, f_codes[k % 4]) + " " + rows[k % 4].stream;
  }
  std::string text;
  for (const std::string& l : list) {
    text += l + "\n";
  }
  RunFixture f;
  ASSERT_EQ(f.run(text, rsvp::testing::small_keys(), 1, {"--no-session-record"}), 0)
      << f.diagnostics();
  const ReportRun r = report({f.path("results.txt"), "-o", f.path("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = csv_lines(f.path("out/trials.csv"));
  ASSERT_EQ(lines.size(), 157u);
  const auto header = rsvp::testing::csv_fields(lines[0]);
  auto column = [&header](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  int seen = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto fields = rsvp::testing::csv_fields(lines[i]);
    ASSERT_EQ(fields.size(), header.size()) << lines[i];
    if (fields[column("block")] != "2") {
      continue;
    }
    const FRow& want = rows[std::stoi(fields[column("line_index")]) % 4];
    SCOPED_TRACE(lines[i]);
    std::string stream = want.stream;
    stream.erase(std::remove(stream.begin(), stream.end(), ' '), stream.end());
    EXPECT_EQ(fields[column("code")], "");
    EXPECT_EQ(fields[column("stream")], stream);
    EXPECT_EQ(fields[column("targets")], want.targets);
    EXPECT_EQ(fields[column("num_targets")], want.num_targets);
    ++seen;
  }
  EXPECT_EQ(seen, 32);
}

// A frame-locked run at 60 Hz: 160 ticks are 10 frames, 58 ticks 3 frames;
// the simulated display shows every frame on time.
TEST(FrameLockedReport, FramesShownAndOnsetErrorsComeFromTheTimingLog) {
  RunFixture f;
  ASSERT_EQ(f.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 1,
                  {"--frame-locked", "--refresh", "60", "--timing-log",
                   f.path("results.txt.timing.csv")}),
            0)
      << f.diagnostics();
  ASSERT_EQ(report({f.path("results.txt"), "-o", f.path("out")}).status, 0);
  const auto lines = csv_lines(f.path("out/trials.csv"));
  ASSERT_EQ(lines.size(), 157u);
  // ... and the run's own record lists no trial affected: 0 frames missed, no
  // focus lost, and (no page's record) no hidden.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 16), ",70,0.0,0,false,");    // block -2, 160 ticks
  EXPECT_EQ(lines[60].substr(lines[60].size() - 16), ",21,0.0,0,false,");  // block 0, 58 ticks
  const auto sessions = csv_lines(f.path("out/sessions.csv"));
  ASSERT_EQ(sessions.size(), 2u);
  // No frame was missed.
  EXPECT_NE(sessions[1].find(",0," + f.path("results.txt.timing.csv")), std::string::npos)
      << sessions[1];
}

TEST(Sha256, OfAKnownText) {
  RunFixture f;
  f.write("abc", "abc");
  const auto digest = rsvp::experiment::digest_of_file(f.path("abc"));
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest->bytes, 3U);
  EXPECT_FALSE(rsvp::experiment::digest_of_file(f.path("missing")));
}

// A record that lists trials affected: those trials carry their frames
// missed and lost focus in the trials table, every other trial 0 and false;
// a record not of a page leaves "hidden" empty.
TEST_F(HandDerivedReport, TrialsTheRecordListsAsAffectedAreMarked) {
  auto record = nlohmann::json::parse(read_file(run.path("results.txt.session.json")));
  record["timing"] = {{"intervals", 1},
                      {"trials_affected",
                       {{{"block", -2}, {"trial", 1}, {"frames_missed", 2}, {"focus_lost", true}},
                        {{"block", 0}, {"trial", 5}, {"frames_missed", 0}, {"focus_lost", true}}}}};
  run.write("results.txt.session.json", record.dump());
  ASSERT_EQ(report_to("out").status, 0);
  const auto lines = csv_lines(run.path("out/trials.csv"));
  ASSERT_EQ(lines.size(), 157u);
  const std::string header = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& row = lines[i];
    const bool practice = row.starts_with("results,-2,true,1,");
    const bool main = row.starts_with("results,0,false,5,");
    const std::string want = practice ? ",2,true," : main ? ",0,true," : ",0,false,";
    EXPECT_TRUE(row.ends_with(want)) << "row " << i << ": " << row;
  }
}

// A page's record (it has layout changes): its trials say whether the tab
// was hidden, every trial not listed false.
TEST_F(HandDerivedReport, APagesTrialsSayWhetherTheTabWasHidden) {
  auto record = nlohmann::json::parse(read_file(run.path("results.txt.session.json")));
  record["layout_changes"] = nlohmann::json::array();
  record["timing"] = {
      {"intervals", 1},
      {"trials_affected",
       {{{"block", 0}, {"trial", 5}, {"frames_missed", 0}, {"focus_lost", true}, {"hidden", true}},
        {{"block", 1},
         {"trial", 2},
         {"frames_missed", 1},
         {"focus_lost", false},
         {"hidden", false}}}}};
  run.write("results.txt.session.json", record.dump());
  ASSERT_EQ(report_to("out").status, 0);
  const auto lines = csv_lines(run.path("out/trials.csv"));
  ASSERT_EQ(lines.size(), 157u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& row = lines[i];
    const bool hidden = row.starts_with("results,0,false,5,");
    const bool missed = row.starts_with("results,1,false,2,");
    const std::string want = hidden ? ",0,true,true" : missed ? ",1,false,false" : ",0,false,false";
    EXPECT_TRUE(row.ends_with(want)) << "row " << i << ": " << row;
  }
}

TEST_F(HandDerivedReport, BidsSidecarDescribesEveryColumnOfTheTsv) {
  ASSERT_EQ(report_to("out", {"--bids"}).status, 0);
  const std::string beh = run.path("out/bids/sub-results/beh/sub-results_task-rsvp_beh");
  const auto tsv = split_lines(read_file(beh + ".tsv"));
  ASSERT_EQ(tsv.size(), 157u);
  EXPECT_EQ(tsv[1], "-2\ttrue\t0\t3\t0\t1\tC\t2\t2\tptKrMns\tKM\tKM*\t1\t2\t1\t1\ttrue\t160\t" +
                        ms(160) + "\tn/a\t0.0\tn/a\tn/a\tn/a");
  // One sidecar for the task at the dataset's root, which every session's
  // file inherits: the task's name and instructions, then every column.
  const auto sidecar =
      nlohmann::ordered_json::parse(read_file(run.path("out/bids/task-rsvp_beh.json")));
  EXPECT_EQ(sidecar["TaskName"], "rsvp");
  EXPECT_EQ(sidecar["Instructions"].get<std::string>().rfind(
                "Thank you for participating in this study.", 0),
            0u);
  EXPECT_NE(sidecar["lett_time_ticks"]["Description"].get<std::string>().find(
                "each 1192/1193182 s (0.999 ms)."),
            std::string::npos);
  std::vector<std::string> described;
  for (const auto& [column, entry] : sidecar.items()) {
    if (!entry.is_object()) {
      continue;  // TaskName, TaskDescription, Instructions
    }
    described.push_back(column);
    EXPECT_TRUE(entry.contains("LongName") && entry.contains("Description")) << column;
  }
  std::vector<std::string> header;
  for (std::size_t at = 0, tab; at <= tsv[0].size(); at = tab + 1) {
    tab = std::min(tsv[0].find('\t', at), tsv[0].size());
    header.push_back(tsv[0].substr(at, tab - at));
  }
  EXPECT_EQ(described, header);
  EXPECT_EQ(sidecar["condition"]["Levels"].size(), 3u);
  EXPECT_EQ(sidecar["lett_time_ms"]["Units"], "ms");
  for (const char* file :
       {"dataset_description.json", "README", "participants.tsv", "participants.json"}) {
    EXPECT_TRUE(std::filesystem::exists(run.path("out/bids/") + file)) << file;
  }
  EXPECT_EQ(read_file(run.path("out/bids/participants.tsv")), "participant_id\nsub-results\n");
  // The README tells the run's shape and the staircase's steps as the run has them.
  const std::string readme = read_file(run.path("out/bids/README"));
  EXPECT_NE(readme.find("2 practice blocks of 14 trials and 4 main blocks of 32 trials"),
            std::string::npos)
      << readme;
  EXPECT_NE(readme.find("by -34, -17, 0, +17 or +34 ticks for 4, 3, 2, 1 or 0 correct"),
            std::string::npos)
      << readme;
}

struct Picture {
  png_uint_32 width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool has(unsigned char r, unsigned char g, unsigned char b) const {
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b) {
        return true;
      }
    }
    return false;
  }
  double share_not_white() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      n += rgb[i] != 255 || rgb[i + 1] != 255 || rgb[i + 2] != 255;
    }
    return static_cast<double>(n) / (width * height);
  }
};

Picture decode_png(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
    return p;
  }
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr), 0) << path;
  p.width = image.width;
  p.height = image.height;
  return p;
}

int pdf_pages(const std::string& path) {
  if (std::FILE* pipe = ::popen(("pdfinfo '" + path + "' 2>&1").c_str(), "r")) {
    const std::string info = read_stream(pipe);
    ::pclose(pipe);
    const std::size_t at = info.find("Pages:");
    if (at != std::string::npos) {
      return std::stoi(info.substr(at + 6));
    }
    ADD_FAILURE() << "pdfinfo: " << info;
  }
  return -1;
}

TEST_F(HandDerivedReport, FiguresArePicturesAndThePdfHasASummaryAndEveryFigure) {
  const ReportRun r = report_to("out");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string figures = run.path("out/figures/");
  for (const char* name : {"final_durations", "results_staircases", "results_accuracy",
                           "results_fit", "results_onset_errors"}) {
    SCOPED_TRACE(name);
    const Picture p = decode_png(figures + name + ".png");
    EXPECT_EQ(p.width, 1200u);
    EXPECT_EQ(p.height, 800u);
    EXPECT_GT(p.share_not_white(), 0.01);
    EXPECT_LT(p.share_not_white(), 0.9);
    const std::string svg = read_file(figures + name + ".svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
  }
  // The two staircases in their own colours, the practice blocks shaded.
  const Picture staircases = decode_png(figures + "results_staircases.png");
  EXPECT_TRUE(staircases.has(31, 119, 180));
  EXPECT_TRUE(staircases.has(230, 120, 20));
  EXPECT_TRUE(staircases.has(222, 222, 222));
  // A summary page and the five figures; one participant has no group figures.
  EXPECT_EQ(pdf_pages(run.path("out/report.pdf")), 6);
  EXPECT_NE(r.out.find("report.pdf: 6 pages"), std::string::npos) << r.out;
}

// A summary line too long for the page wraps at a space, or inside a word
// longer than the line, never inside a UTF-8 character; the later lines are
// indented. On the summary page, a long ending from the record stays whole
// across its lines.
TEST(SummaryPage, LongLinesWrapWithinThePage) {
  using rsvp::tools::report::wrapped;
  const struct {
    std::string line;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"short line", 20, {"short line"}},
      {"one two three four", 9, {"one two", "  three", "  four"}},
      {"abcdefghijkl", 5, {"abcde", "  fgh", "  ijk", "  l"}},
      {"ab\xc3\xa9"
       "cd",
       3,
       {"ab", "  \xc3\xa9", "  c", "  d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(wrapped(c.line, c.width, "  "), c.lines);
  }
  RunFixture f;
  ASSERT_EQ(f.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 1), 0);
  const std::string detail(40, 'x');
  std::string words;
  for (int i = 0; i < 30; ++i) {
    words += " word" + std::to_string(i);
  }
  f.write(
      "results.txt.session.json",
      nlohmann::json({{"format", 1}, {"ending", {{"kind", "error"}, {"detail", detail + words}}}})
          .dump());
  auto read = rsvp::experiment::read_result_file(f.path("results.txt"));
  std::vector<std::string> warnings;
  const auto pages = rsvp::tools::report::summary_pages({rsvp::tools::report::gather_session(
      std::move(std::get<rsvp::experiment::ResultSession>(read)), warnings)});
  std::string joined;
  for (const std::string& line : pages.at(0)) {
    EXPECT_LE(line.size(), 96u) << line;  // what fits the page at the summary's size
    joined += line.empty() ? "" : line.substr(line.find_first_not_of(' ')) + " ";
  }
  EXPECT_NE(joined.find(detail + words), std::string::npos) << joined;
}

// ---- Strict reading ---------------------------------------------------------

std::string hand_derived_results() {
  static const std::string text = [] {
    RunFixture f;
    f.run(rsvp::testing::small_list(), rsvp::testing::small_keys());
    return f.results();
  }();
  return text;
}

std::string replace_line(const std::string& text, int line, const std::string& with) {
  auto lines = split_lines(text);
  lines[line - 1] = with;
  std::string out;
  for (const auto& l : lines) {
    out += l + "\n";
  }
  return out;
}

// Each case makes its file from the sound result file of the hand-derived run.
struct UnsoundCase {
  const char* name;
  std::string (*make)(const std::string& good);
  int line;
  const char* message;
};

void PrintTo(const UnsoundCase& c, std::ostream* os) {
  *os << c.name;
}

class UnsoundFiles : public ::testing::TestWithParam<UnsoundCase> {};

TEST_P(UnsoundFiles, AreOneProblemNamingTheLine) {
  const UnsoundCase& c = GetParam();
  const auto outcome = rsvp::experiment::parse_result_text(c.make(hand_derived_results()), "r.txt");
  const auto* problem = std::get_if<rsvp::experiment::ReadProblem>(&outcome);
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->line, c.line);
  EXPECT_EQ(describe(*problem), "r.txt:" + std::to_string(c.line) + ": " + c.message);
}

// The first line of the run with its position, line index, serial, scores
// and duration as given.
std::string first_line_as(const std::string& good, const std::string& line) {
  return replace_line(good, 1, line);
}

INSTANTIATE_TEST_SUITE_P(
    Report, UnsoundFiles,
    ::testing::Values(
        UnsoundCase{"torn_last_line",
                    [](const std::string& g) { return g.substr(0, g.size() - 5); }, 162,
                    "the last line is torn: it has no line end"},
        UnsoundCase{"stray_line",
                    [](const std::string& g) { return replace_line(g, 40, "# checked by hand"); },
                    40, "not a line of a result file"},
        UnsoundCase{"line_after_the_run",
                    [](const std::string& g) { return g + "c2: 0 c3: 0 r2: 0 r3: 0\n"; }, 163,
                    "a line after the end of the run"},
        UnsoundCase{
            "foreign_file",
            [](const std::string&) { return std::string("block,position,phase\n-2,0,blank\n"); }, 1,
            "not a line of a result file"},
        UnsoundCase{"missing_counter_line",
                    [](const std::string& g) { return replace_line(g, 15, split_lines(g)[15]); },
                    15, "a result line where the counter line of block -2 belongs"},
        UnsoundCase{"position_out_of_turn",
                    [](const std::string& g) { return replace_line(g, 2, split_lines(g)[0]); }, 2,
                    "block -2 position 0 where block -2 position 1 belongs"},
        UnsoundCase{"line_index_twice",
                    [](const std::string& g) {
                      return replace_line(g, 2,
                                          "-2 1 3 C 2 <p t K r M n s> <K M *>[1] l2:1 l3:2 s2:1 "
                                          "s3:1 160");
                    },
                    2, "line index 3 comes twice in the block"},
        UnsoundCase{"wrong_serial",
                    [](const std::string& g) {
                      return first_line_as(
                          g, "-2 0 3 C 2 <p t K r M n s> <K M *>[7] l2:1 l3:2 s2:1 s3:1 160");
                    },
                    1, "serial number 7 where 0 belongs"},
        UnsoundCase{"scores_not_of_the_response",
                    [](const std::string& g) {
                      return first_line_as(
                          g, "-2 0 3 C 2 <p t K r M n s> <K M *>[0] l2:2 l3:2 s2:1 s3:1 160");
                    },
                    1,
                    "the scores do not follow from the stream and the response (l2:1 l3:2 s2:1 "
                    "s3:1 would)"},
        UnsoundCase{"duration_not_of_the_staircase",
                    [](const std::string& g) {
                      return first_line_as(
                          g, "-2 0 3 C 2 <p t K r M n s> <K M *>[0] l2:1 l3:2 s2:1 s3:1 150");
                    },
                    1, "letter duration 150 where the staircase gives 160"},
        UnsoundCase{"leading_zero",
                    [](const std::string& g) {
                      return first_line_as(
                          g, "-2 0 03 C 2 <p t K r M n s> <K M *>[0] l2:1 l3:2 s2:1 s3:1 160");
                    },
                    1, "not a line of a result file"},
        UnsoundCase{
            "counts_not_of_the_block",
            [](const std::string& g) { return replace_line(g, 15, "c2: 13 c3: 0 r2: 0 r3: 0"); },
            15,
            "the counts are not those of the block's trials (c2: 14 c3: 0 r2: 0 r3: 0 "
            "are)"}));

TEST(ResultReader, ASessionThatEndedEarlyKeepsItsFinishedTrials) {
  const auto lines = split_lines(hand_derived_results());
  std::string text, dos;
  for (int i = 0; i < 17; ++i) {
    text += lines[i] + "\n";
    dos += lines[i] + "\r\n";
  }
  for (const std::string& t : {text, dos}) {
    const auto outcome = rsvp::experiment::parse_result_text(t, "early.txt");
    const auto* s = std::get_if<rsvp::experiment::ResultSession>(&outcome);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->complete);
    EXPECT_EQ(s->trials.size(), 16u);
    EXPECT_EQ(s->blocks.size(), 1u);
    EXPECT_EQ(s->trials.back().block, -1);
    EXPECT_EQ(s->trials.back().lett3_after_ticks, 160);
    EXPECT_EQ(s->name, "early");
  }
  const auto empty = rsvp::experiment::parse_result_text("", "empty.txt");
  ASSERT_TRUE(std::holds_alternative<rsvp::experiment::ResultSession>(empty));
  EXPECT_TRUE(std::get<rsvp::experiment::ResultSession>(empty).trials.empty());
}

TEST(Report, LeavesOutUnsoundFilesNamingThemAndReportsTheRest) {
  RunFixture f;
  std::filesystem::create_directory(f.path("study"));
  const std::string good_text = hand_derived_results();
  const auto lines = split_lines(good_text);
  std::string early;
  for (int i = 0; i < 17; ++i) {
    early += lines[i] + "\n";
  }
  f.write("study/a.txt", good_text);
  f.write("study/b.txt", early);
  f.write("study/c.txt", good_text.substr(0, good_text.size() - 1));  // torn
  f.write("study/d.txt", "participant notes\n");
  // Files the program writes beside a result file, and hidden files, are not
  // taken as result files.
  f.write("study/a.txt.bak", "old\n");
  f.write("study/a.txt.bak.2", "older\n");
  f.write("study/a.txt.session.json", "{}");
  f.write("study/b.txt.session.json", R"({"ending": {"kind": "running"}})");  // killed
  f.write("study/.lock", "");
  const ReportRun r = report({f.path("study"), "-o", f.path("out"), "--bids"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rsvp report: " + f.path("study/c.txt") +
                       ":162: the last line is torn: it has no line end; the file is left out\n"
                       "rsvp report: " +
                       f.path("study/d.txt") +
                       ":1: not a line of a result file; the file is left out\n");
  const auto trials = csv_lines(f.path("out/trials.csv"));
  ASSERT_EQ(trials.size(), 1u + 156u + 16u);
  EXPECT_EQ(trials[156].substr(0, 5), "a,3,f");
  EXPECT_EQ(trials[157].substr(0, 6), "b,-2,t");
  EXPECT_NE(r.out.find("b: 16 trials, ended early after 16 trials (in block -1, after position "
                       "1): its record still says running: the run was cut off\n"),
            std::string::npos)
      << r.out;
  const std::string bids = f.path("out/bids/");
  EXPECT_EQ(split_lines(read_file(bids + "sub-a/beh/sub-a_task-rsvp_beh.tsv")).size(), 157u);
  EXPECT_EQ(split_lines(read_file(bids + "sub-b/beh/sub-b_task-rsvp_beh.tsv")).size(), 17u);
  EXPECT_FALSE(std::filesystem::exists(bids + "sub-c"));
  const auto sessions = csv_lines(f.path("out/sessions.csv"));
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_NE(sessions[2].find(",17,16,1,false,\"ended early after 16 trials (in block -1,"),
            std::string::npos)
      << sessions[2];
}

TEST(Report, NothingUsableWritesNothing) {
  RunFixture f;
  f.write("notes.txt", "hello\n");
  const ReportRun r = report({f.path("notes.txt"), "-o", f.path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no result file could be used"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(f.path("out")));
  EXPECT_EQ(report({"-o", f.path("out")}).status, 2);  // no result file named
}

// ---- Tables and the timing log ---------------------------------------------

TEST(Table, CsvQuotesAsRfc4180AndTsvRefusesWhatItCannotHold) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"", ""}};
  for (const auto& [value, written] : cases) {
    EXPECT_EQ(rsvp::tools::report::csv_field(value), written) << value;
  }
  const rsvp::tools::report::Table t{{"a", "b"}, {{"1", ""}, {"x,y", "\""}}};
  EXPECT_EQ(rsvp::tools::report::to_csv(t), "a,b\r\n1,\r\n\"x,y\",\"\"\"\"\r\n");
  EXPECT_EQ(rsvp::tools::report::to_tsv(t), "a\tb\n1\tn/a\nx,y\t\"\n");
  EXPECT_THROW(rsvp::tools::report::to_tsv({{"a"}, {{"tab\there"}}}), std::invalid_argument);
}

// A frame-locked log at exactly 16 667 us a frame: letter 1 on time, letter 2
// one frame late.
TEST(TimingLogReader, FrameLockedOnsetsAgainstTheirFrames) {
  const std::string log =
      "block,position,phase,character,nominal_ticks,start_us,end_us,drawing_us,overshoot_us,"
      "inside,frames_nominal,frames_shown,onset_msc,onset_ust_us,late_frames\n"
      "0,4,blank_after_cross,,500,0,0,0,0,1,30,30,100,1666700,0\n"
      "0,4,letter,1,160,0,0,0,0,1,10,10,130,2166710,0\n"
      "0,4,gap,1,17,0,0,0,0,1,1,2,140,2333380,0\n"
      "0,4,letter,2,160,0,0,0,0,1,10,10,142,2366714,1\n"
      "0,5,letter,1,160,0,0,0,0,0,10,9,300,5000100,0\n";
  const auto parsed = rsvp::tools::report::parse_timing_log(log, "t.csv");
  ASSERT_TRUE(parsed) << parsed.reason();
  EXPECT_TRUE(parsed->frame_locked);
  const auto& trial = parsed->trials.at({0, 4});
  EXPECT_EQ(trial.frames_shown, 20);
  ASSERT_EQ(trial.letter_onset_error_us.size(), 2u);
  EXPECT_NEAR(trial.letter_onset_error_us[0], 0, 1);
  EXPECT_NEAR(trial.letter_onset_error_us[1], 16667, 1);
  EXPECT_NEAR(*trial.largest_onset_error_us(), 16667, 1);
  EXPECT_TRUE(parsed->trials.at({0, 5}).letter_onset_error_us.empty());
  EXPECT_EQ(parsed->verdict.intervals, 5);
  EXPECT_EQ(parsed->verdict.outside_bounds, 1);
  EXPECT_EQ(parsed->verdict.frames_missed, 1);
  // Free-running: a letter duration below one tick is no wait at all.
  const std::string free_running =
      "block,position,phase,character,nominal_ticks,start_us,end_us,drawing_us,overshoot_us,"
      "inside\n"
      "3,0,blank_after_cross,,500,0.000,499504.686,0,0,1\n"
      "3,0,letter,1,-10,499504.686,499504.686,0,0,1\n"
      "3,0,gap,1,17,499504.686,516487.845,0,0,1\n"
      "3,0,letter,2,-10,516487.845,516487.845,0,0,1\n";
  const auto negative = rsvp::tools::report::parse_timing_log(free_running, "t.csv");
  ASSERT_TRUE(negative) << negative.reason();
  EXPECT_FALSE(negative->frame_locked);
  EXPECT_FALSE(negative->verdict.frames_missed);
  const auto& errors = negative->trials.at({3, 0}).letter_onset_error_us;
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NEAR(errors[0], 0, 0.01);
  EXPECT_NEAR(errors[1], 0, 0.01);
  EXPECT_FALSE(negative->trials.at({3, 0}).frames_shown);
  const auto wrong = rsvp::tools::report::parse_timing_log("a,b\n1,2\n", "t.csv");
  EXPECT_FALSE(wrong);
  EXPECT_EQ(wrong.reason(), "no column block");
}

}  // namespace
