/*
 * Composes the error text; a line of 0 drops the column too.
 */
#include "json/error.hpp"

#include <string>

namespace xqt::json {

std::string JsonError::message() const {
  if (line_ == 0) return reason_;
  return reason_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

}  // namespace xqt::json
