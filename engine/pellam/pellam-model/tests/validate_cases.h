#pragma once
// The shape both checks' tests share: a value, what it is, and the sentence
// the check must answer ("" for success).

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/validate.h"

namespace pellam::validate_cases {

struct MessageCase {
  const char* what;
  nlohmann::json value;
  std::string want;
};

inline std::string message_of(const Checked<>& checked) { return checked ? std::string() : checked.error(); }

template <class Cases, class Check>
void expect_messages(const Cases& cases, Check check) {
  for (const MessageCase& c : cases) EXPECT_EQ(message_of(check(c.value)), c.want) << c.what;
}

}  // namespace pellam::validate_cases
