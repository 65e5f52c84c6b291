// Similarity of words, for the "a similar ... exists" tips of usage errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xqt::cli {

// The Jaro similarity of two UTF-8 texts over their scalar values, from 0 to 1.
double jaro(std::string_view a, std::string_view b);

// The candidates whose similarity to `word` is above 0.7, least similar first; equal scores
// keep the candidates' order.
std::vector<std::string> similar_words(std::string_view word,
                                       const std::vector<std::string>& candidates);

}  // namespace xqt::cli
