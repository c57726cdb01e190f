// A table of text cells and its two written forms: CSV quoted as RFC 4180
// says (a field holding a comma, a double quote, CR or LF is put in double
// quotes, a double quote inside doubled; every record ends in CR LF) and TSV
// for BIDS (tab-separated, LF line ends, an empty cell written as "n/a").
// Written by hand: the two rules are a few lines, and the libraries that
// would do it pull in far more than they give.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rsvp::tools::report {

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // each as long as `columns`
};

// `v` with `decimals` decimals, as every table writes a number; a value that
// rounds to zero is "0.0", not "-0.0". An empty cell for no value.
std::string fixed(double v, int decimals);
std::string fixed(const std::optional<double>& v, int decimals);

std::string csv_field(const std::string& value);
std::string to_csv(const Table& table);
// Throws std::invalid_argument when a cell holds a tab, CR or LF, which a
// TSV cell cannot hold.
std::string to_tsv(const Table& table);

// Writes `content` to `path` whole; throws std::runtime_error naming the
// file and the system's reason when it cannot.
void write_text_file(const std::string& path, const std::string& content);

}  // namespace rsvp::tools::report
