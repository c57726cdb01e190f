#include "pc/png.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/backends/headless.h"
#include "pc/run_ended.h"
#include "support/run_fixture.h"

namespace rsvp::pc {
namespace {

std::uint32_t be32(const std::vector<unsigned char>& d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
         std::uint32_t{d[at + 2]} << 8 | std::uint32_t{d[at + 3]};
}

TEST(Png, WritesA640x480RgbImageThatRoundTrips) {
  Frame frame;
  for (int i = 0; i < 16; ++i) {
    frame.set(i, 0, static_cast<std::uint8_t>(i));
  }
  frame.set(639, 479, red);
  frame.set(300, 230, light_grey);

  const rsvp::testing::RunFixture f;
  write_png(f.path("x.png"), frame);
  std::ifstream in(f.path("x.png"), std::ios::binary);
  const std::vector<unsigned char> d{std::istreambuf_iterator<char>(in), {}};

  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GT(d.size(), 33u);
  EXPECT_TRUE(std::equal(signature, signature + 8, d.begin()));
  EXPECT_EQ(be32(d, 8), 13u);
  EXPECT_EQ(std::string(d.begin() + 12, d.begin() + 16), "IHDR");
  EXPECT_EQ(be32(d, 16), 640u);
  EXPECT_EQ(be32(d, 20), 480u);
  EXPECT_EQ(d[24], 8);  // bit depth
  EXPECT_EQ(d[25], 2);  // RGB

  // Walk the chunks, checking every CRC, and gather the IDAT data.
  std::vector<unsigned char> idat;
  std::size_t at = 8;
  bool ended = false;
  while (at + 12 <= d.size()) {
    const std::uint32_t len = be32(d, at);
    const std::string type(d.begin() + at + 4, d.begin() + at + 8);
    ASSERT_LE(at + 12 + len, d.size());
    const uLong crc = crc32(crc32(0, Z_NULL, 0), d.data() + at + 4, len + 4);
    EXPECT_EQ(be32(d, at + 8 + len), crc) << type;
    if (type == "IDAT") {
      idat.insert(idat.end(), d.begin() + at + 8, d.begin() + at + 8 + len);
    }
    at += 12 + len;
    if (type == "IEND") {
      ended = true;
      break;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(at, d.size());

  const std::size_t stride = 1 + 3 * 640;
  std::vector<unsigned char> raw(stride * 480);
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(raw_size, raw.size());
  const auto& palette = vga_palette();
  for (int y = 0; y < 480; ++y) {
    ASSERT_EQ(raw[y * stride], 0) << "filter of row " << y;
    for (int x = 0; x < 640; ++x) {
      const unsigned char* p = &raw[y * stride + 1 + 3 * x];
      ASSERT_EQ((Rgb{p[0], p[1], p[2]}), palette[frame.at(x, y)]) << x << "," << y;
    }
  }
}

TEST(Png, UnwritablePathThrows) {
  const rsvp::testing::RunFixture f;
  EXPECT_THROW(write_png(f.path("no-such-dir/x.png"), Frame{}), std::runtime_error);
}

// A frame whose PNG file is large: noise does not compress.
Frame noise() {
  Frame frame;
  std::uint32_t x = 12345;
  for (int y = 0; y < screen_height; ++y) {
    for (int i = 0; i < screen_width; ++i) {
      x = x * 1664525 + 1013904223;
      frame.set(i, y, static_cast<std::uint8_t>(x >> 28));
    }
  }
  return frame;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Writes that fail part way (the file size limit, as a full disk would after
// 0, 4096 or 12288 bytes) leave the whole file or none: no torn snapshot, no
// temporary file, and an earlier file of that name as it was.
TEST(Png, AFileThatCannotBeWrittenWholeIsNotLeft) {
  const rsvp::testing::RunFixture f;
  ASSERT_EQ(::mkdir(f.path("shots").c_str(), 0755), 0);
  f.write("x.png", "an earlier image\n");
  const int dir = ::open(f.path("shots").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  HeadlessBackend backend(stdin, SnapshotDirectory{dir, f.path("shots")});
  const Frame frame = noise();
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  for (const rlim_t limit : {rlim_t{0}, rlim_t{4096}, rlim_t{12288}}) {
    SCOPED_TRACE(limit);
    rlimit small = was;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string snapshot_error;
    try {
      backend.key_awaited(frame);
    } catch (const RunEnded& e) {
      snapshot_error = e.what();
    }
    EXPECT_THROW(write_png(f.path("x.png"), frame), std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_NE(snapshot_error.find("cannot write the snapshot " + f.path("shots") + "/"),
              std::string::npos)
        << snapshot_error;
    EXPECT_NE(snapshot_error.find(".png: File too large"), std::string::npos) << snapshot_error;
    EXPECT_EQ(names_in(f.path("shots")), std::vector<std::string>{});
    EXPECT_EQ(f.read("x.png"), "an earlier image\n");
  }
  // Without the limit, the next snapshot is whole; an existing name is never replaced.
  backend.key_awaited(frame);
  EXPECT_EQ(names_in(f.path("shots")), std::vector<std::string>{"0004.png"});
  EXPECT_GT(f.read("shots/0004.png").size(), 12288u);
  const int fd = ::open(f.path("shots/0005.png").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_THROW(backend.key_awaited(frame), RunEnded);
  EXPECT_EQ(names_in(f.path("shots")), (std::vector<std::string>{"0004.png", "0005.png"}));
  EXPECT_EQ(f.read("shots/0005.png"), "");
  ::close(dir);
}

}  // namespace
}  // namespace rsvp::pc
