#include "tools/report/table.h"

#include <cmath>
#include <cstdio>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace rsvp::tools::report {

std::string fixed(double v, int decimals) {
  if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) {
    v = 0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string fixed(const std::optional<double>& v, int decimals) {
  return v ? fixed(*v, decimals) : std::string();
}

// A value such as a"b becomes "a""b" with its quotes; one without special characters is returned
// unchanged.
std::string csv_field(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    return value;
  }
  std::string quoted = "\"";
  for (const char c : value) {
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  return quoted + "\"";
}

namespace {

template <typename Cell>
std::string join_rows(const Table& table, char separator, const char* line_end, Cell cell) {
  std::string out;
  auto add_row = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += (i > 0 ? std::string(1, separator) : std::string()) + cell(row[i]);
    }
    out += line_end;
  };
  add_row(table.columns);
  for (const auto& row : table.rows) {
    add_row(row);
  }
  return out;
}

}  // namespace

std::string to_csv(const Table& table) {
  return join_rows(table, ',', "\r\n", csv_field);
}

std::string to_tsv(const Table& table) {
  return join_rows(table, '\t', "\n", [](const std::string& value) {
    // TSV has no quoting here, so such a cell would break the row.
    if (value.find_first_of("\t\r\n") != std::string::npos) {
      throw std::invalid_argument("a TSV cell cannot hold a tab or a line end: " + value);
    }
    return value.empty() ? std::string("n/a") : value;
  });
}

void write_text_file(const std::string& path, const std::string& content) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Binary mode keeps the line ends as the table form set them.
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), f.get()) == content.size();
  // Kept because a later call may change errno.
  const int error = errno;
  // Closing flushes what is still buffered, so its failure is a failed write too. The release
  // keeps the deleter from closing the file twice.
  if (!written || std::fclose(f.release()) != 0) {
    throw std::runtime_error("cannot write " + path + ": " +
                             std::strerror(written ? errno : error));
  }
}

}  // namespace rsvp::tools::report
