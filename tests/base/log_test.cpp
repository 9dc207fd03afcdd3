/*
 * Swaps the process-wide LogStream for a temporary file, calls LogWrite and reads the raw bytes
 * back to check them. The bytes are split into lines, the nine-character time stamp is checked on
 * its own, and the rest is compared exactly. The tests cover UTF-8 conversion, the length cut, a
 * null stream and two threads writing at once. Since LogStream is shared by the whole process, the
 * old value is put back after each test.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points LogStream at a temporary file for one test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LogStream;
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    LogStream = file_;
  }
  // The old stream goes back before the file is closed, so LogStream never points at a closed
  // file.
  void TearDown() override {
    LogStream = saved_;
    if (file_) std::fclose(file_);
  }
  // Flushes first, because buffered lines would otherwise be missing. Reading runs to the end of
  // the file, so a test may call this repeatedly and gets the full content each time.
  std::string Contents() {
    std::fflush(file_);
    std::rewind(file_);
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) bytes.append(buffer, n);
    return bytes;
  }
  static std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "the last line lacks its line feed";
    return lines;
  }
  // "HH:MM:SS " with a valid time.
  static bool HasStamp(const std::string& line) {
    // The length test comes first, so the fixed positions 2, 5 and 8 exist. The digit test below
    // in turn keeps std::stoi from throwing.
    if (line.size() < 9 || line[2] != ':' || line[5] != ':' || line[8] != ' ') return false;
    for (int i : {0, 1, 3, 4, 6, 7}) {
      if (line[i] < '0' || line[i] > '9') return false;
    }
    return std::stoi(line.substr(0, 2)) < 24 && std::stoi(line.substr(3, 2)) < 60 &&
           std::stoi(line.substr(6, 2)) < 61;
  }

  std::FILE* saved_ = nullptr;
  std::FILE* file_ = nullptr;
};

TEST_F(LogTest, WritesStampedUtf8Lines) {
  LogWrite(u"Update run started");
  LogWrite(u"File %s: %llu bytes, error %lu", u"d\u00E9j\u00E0.bin", uint64_t{12}, 5u);
  const std::vector<std::string> lines = Lines(Contents());
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_TRUE(HasStamp(line)) << line;
  EXPECT_EQ(lines[0].substr(9), "Update run started");
  EXPECT_EQ(lines[1].substr(9), "File d\xC3\xA9j\xC3\xA0.bin: 12 bytes, error 5");
  EXPECT_EQ(Contents().find('\r'), std::string::npos);
}

TEST_F(LogTest, CutsTheMessageAfter2047Units) {
  // Three UTF-8 bytes per unit, so the cut is visible in units, not bytes.
  const std::u16string message(3000, u'\u20AC');
  LogWrite(u"%s", message);
  const std::vector<std::string> lines = Lines(Contents());
  ASSERT_EQ(lines.size(), 1u);
  std::string want;
  // Of 3000 units 2047 remain, which makes 6141 bytes of text after the stamp.
  for (int i = 0; i < 2047; ++i) want += "\xE2\x82\xAC";
  EXPECT_EQ(lines[0].substr(9), want);
}

TEST_F(LogTest, WithoutStreamNothingHappens) {
  LogStream = nullptr;
  LogWrite(u"lost %d", 1);
  LogStream = file_;
  EXPECT_EQ(Contents(), "");
}

TEST_F(LogTest, LinesOfTwoThreadsStayWhole) {
  const std::u16string a(300, u'a'), b(300, u'b');
  auto writer = [](const std::u16string& text) {
    for (int i = 0; i < 400; ++i) LogWrite(u"%s %d", text, i);
  };
  std::thread first(writer, a), second(writer, b);
  first.join();
  second.join();
  const std::vector<std::string> lines = Lines(Contents());
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& line : lines) {
    ASSERT_TRUE(HasStamp(line)) << line;
    // A line mixed from both threads would hold both letters and match neither string.
    const std::string body = line.substr(9, 300);
    ASSERT_TRUE(body == std::string(300, 'a') || body == std::string(300, 'b')) << line;
  }
}

}  // namespace
