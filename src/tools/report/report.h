// rsvp report RESULTS... -o DIR [--bids SUBJECT]: result files (a folder
// stands for all its result files) turned into DIR/trials.csv, blocks.csv,
// sessions.csv, the figures in DIR/figures/ and DIR/report.pdf, and with
// --bids the BIDS behavioural files in DIR/sub-SUBJECT/beh/.
//
// A file that is not a sound result file is named on `err` with its line and
// left out; the report is made of the others. Status 0 when every file was
// used, 1 when one was left out, none could be used, or an output failed; 2
// for a wrong command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::tools::report {

// `args` are the arguments after "report".
int report_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The files a command-line argument stands for: a folder's regular files in
// name order, except hidden ones and those the program writes beside a result
// file (NAME.session.json, NAME.timing.csv, NAME.bak, NAME.bak.N); any other
// argument as it is.
std::vector<std::string> result_files_of(const std::string& argument);

}  // namespace rsvp::tools::report
