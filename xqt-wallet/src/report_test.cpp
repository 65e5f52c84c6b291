/*
 * Compares rendered reports with their exact text, then checks the backtrace switch. A small error
 * type with settable causes lets the tests build chains freely. The fixture clears XQT_BACKTRACE
 * before each test, because a report reads it when made and a stack trace would alter the expected
 * text.
 */
#include "report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/system_error.hpp"

namespace xqt {
namespace {

// Having causes() as well as message() is what makes error_chain pick up `below`.
struct Chained {
  std::string top;
  std::vector<std::string> below;
  std::string message() const { return top; }
  std::vector<std::string> causes() const { return below; }
};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("XQT_BACKTRACE"); }
};

TEST_F(ReportTest, RendersEachLayout) {
  struct Case {
    Report report;
    std::string text;
  };
  // A single cause is indented by four and unnumbered; several are numbered from zero. Under
  // with_context the error's own message becomes the first cause, so "mid" precedes "low".
  const Case cases[] = {
      {Report::from_message("could not find home directory"),
       "Error: could not find home directory\n"},
      {Report::from_message("two\nlines"), "Error: two\nlines\n"},
      {Report::with_context("failed to read wallet \"/h/.xqt-wallet/main.json\"",
                            SystemError::from_errno(ENOENT)),
       "Error: failed to read wallet \"/h/.xqt-wallet/main.json\"\n\nCaused by:\n"
       "    No such file or directory (os error 2)\n"},
      {Report::from_error(Chained{"top", {"one\ntwo"}}),
       "Error: top\n\nCaused by:\n    one\n    two\n"},
      {Report::from_error(Chained{"top", {"a", "b\nc", "d\n"}}),
       "Error: top\n\nCaused by:\n    0: a\n    1: b\n       c\n    2: d\n       \n"},
      {Report::with_context("ctx", Chained{"mid", {"low"}}),
       "Error: ctx\n\nCaused by:\n    0: mid\n    1: low\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.report.render(), c.text);
}

TEST_F(ReportTest, NumbersWideCauseListsRightAligned) {
  // Thirteen causes get the indices 0 to 12, enough to reach two digits.
  std::vector<std::string> many(13, "x");
  std::string text = Report::from_error(Chained{"top", many}).render();
  EXPECT_NE(text.find("\n   12: x\n"), std::string::npos);
  EXPECT_NE(text.find("\n    9: x\n"), std::string::npos);
}

TEST_F(ReportTest, BacktraceOnlyWhenSwitchedOn) {
  EXPECT_FALSE(Report::from_message("m").backtrace().has_value());
  ::setenv("XQT_BACKTRACE", "1", 1);
  // The trace is captured during construction, so the variable can be cleared again before
  // render().
  Report report = Report::from_message("m");
  ::unsetenv("XQT_BACKTRACE");
  ASSERT_TRUE(report.backtrace().has_value());
  std::string text = report.render();
  EXPECT_EQ(text.rfind("Error: m\n\nStack backtrace:\n", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
}

}  // namespace
}  // namespace xqt
