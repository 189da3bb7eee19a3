#pragma once
// The error of a result that a test expects to have failed. Reading
// error() of a result that holds a value is undefined and usually crashes
// the test program, hiding every check after it; here a success is one
// failed expectation, reported at the caller's line, and the test goes on
// with a default error.

#include <expected>
#include <source_location>

#include <gtest/gtest.h>

namespace common::test_support {

template <class T, class E>
E error_of(const std::expected<T, E>& result, std::source_location where = std::source_location::current()) {
  if (result.has_value()) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "expected an error, but the call succeeded";
    return E{};
  }
  return result.error();
}

}  // namespace common::test_support
