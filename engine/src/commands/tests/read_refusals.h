#pragma once
// What the record readers' tests compare: the message of a read, and a text
// with the message its refusal must give.

#include <expected>
#include <string>
#include <string_view>

#include "common/json_read.h"

namespace engine::test {

// The reader's message, or "(read)" when the text was accepted.
template <class T>
std::string error_of(const std::expected<T, common::ReadError>& read) {
  return read ? std::string("(read)") : read.error().message;
}

struct Refusal {
  std::string_view text;
  std::string_view message;
};

}  // namespace engine::test
