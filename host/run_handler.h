#pragma once
// Runs a handler over a list of items for the socket's event delivery: one
// item's failure must not cost the others their answers.

#include <expected>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

// Calls handler(item) for each item in order and keeps its JSON answer at
// the item's position. An error answer, or a failure escaping the handler,
// gives null at that position.
template <class Item, class Handler>
std::vector<nlohmann::json> run_handler_each(Handler&& handler, std::span<const Item> items) {
  std::vector<nlohmann::json> answers;
  answers.reserve(items.size());
  for (const Item& item : items) {
    try {
      auto answer = handler(item);
      if (answer) {
        answers.push_back(*std::move(answer));
      } else {
        answers.emplace_back(nullptr);
      }
    } catch (...) {
      answers.emplace_back(nullptr);
    }
  }
  return answers;
}

}  // namespace host
