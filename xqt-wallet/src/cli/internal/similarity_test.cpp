#include "cli/internal/similarity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xqt::cli {
namespace {

TEST(Jaro, ScoresOverScalarValues) {
  struct Case {
    const char* a;
    const char* b;
    double score;
  };
  const Case cases[] = {
      {"", "", 1.0},
      {"", "show", 0.0},
      {"show", "", 0.0},
      {"show", "show", 1.0},
      {"shwo", "show", 11.0 / 12},  // one transposition
      {"sho", "show", 11.0 / 12},
      {"bal", "balance", 17.0 / 21},
      {"shew", "new", 13.0 / 18},
      {"shew", "show", 5.0 / 6},
      {"nwe", "new", 5.0 / 9},  // w and e fall outside each other's window
      {"ab", "ba", 0.0},        // window 0: only equal positions match
      {"crate", "trace", 11.0 / 15},
      {"\xc3\xa9t\xc3\xa9", "ete", 5.0 / 9},  // é is one character, not two bytes
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_NEAR(jaro(c.a, c.b), c.score, 1e-12);
    EXPECT_NEAR(jaro(c.b, c.a), c.score, 1e-12);
  }
}

TEST(Jaro, SimilarWordsAreAboveThresholdLeastSimilarFirst) {
  const std::vector<std::string> names = {"new", "list", "show", "balance", "help"};
  EXPECT_EQ(similar_words("shew", names), (std::vector<std::string>{"new", "show"}));
  EXPECT_EQ(similar_words("shwo", names), (std::vector<std::string>{"show"}));
  EXPECT_EQ(similar_words("nwe", names), (std::vector<std::string>{}));
  // Equal scores keep the candidates' order.
  EXPECT_EQ(similar_words("abcx", {"abcy", "abcz"}), (std::vector<std::string>{"abcy", "abcz"}));
  // Scores are computed in double precision as (m/|a| + m/|b| + (m-t)/m) / 3: a score of
  // exactly 7/10 comes out a hair above 0.7 and counts as similar.
  EXPECT_EQ(similar_words("a", {"abcdefghij"}), (std::vector<std::string>{"abcdefghij"}));
  EXPECT_EQ(similar_words("abcde", {"abxyz"}), (std::vector<std::string>{}));  // 0.6
}

}  // namespace
}  // namespace xqt::cli
