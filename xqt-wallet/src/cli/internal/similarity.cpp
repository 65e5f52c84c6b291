/*
 * Scores how alike two words are by the characters they share at nearby positions, and picks the
 * candidates close enough to suggest. similar_words runs jaro on each candidate and sorts by
 * score, so a caller that wants only the best match takes the last element.
 */
#include "cli/internal/similarity.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace xqt::cli {

double jaro(std::string_view a_text, std::string_view b_text) {
  const std::vector<char32_t> a = text::scalar_values(a_text), b = text::scalar_values(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  const size_t half = std::max(a.size(), b.size()) / 2;
  // Equal characters match only up to window places apart: lengths 4 and 3 give half 2 and window
  // 1. Two one-character words give half 0, where subtracting 1 would wrap around.
  const size_t window = half > 0 ? half - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t from = i > window ? i - window : 0;
    const size_t to = std::min(b.size(), i + window + 1);
    for (size_t j = from; j < to; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  size_t transpositions = 0;
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  // Each swap shows up as two differing places: shwo against show lines up w with o and o with w,
  // so 2 becomes 1.
  transpositions /= 2;

  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          static_cast<double>(matches - transpositions) / m) /
         3.0;
}

std::vector<std::string> similar_words(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  std::vector<std::pair<double, std::string>> scored;
  for (const auto& candidate : candidates) {
    const double score = jaro(word, candidate);
    if (score > 0.7) scored.emplace_back(score, candidate);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& [score, candidate] : scored) out.push_back(std::move(candidate));
  return out;
}

}  // namespace xqt::cli
