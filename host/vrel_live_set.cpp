/*
 * Reports the bundled Live Set offer and carries out the user's choice for the product of the
 * addressed instance. The three methods keep nothing here between calls: each works from the
 * product id, and the offer and the install both look the bundled set up afresh.
 */
#include "host/vrel_live_set.h"

#include <filesystem>
#include <optional>
#include <string>

#include "host/host_engine.h"
#include "host/live_set.h"
#include "platform/platform.h"

namespace host {
namespace {

const std::string& product_id(const MethodCall& call) { return engine_of(call).descriptor().id; }

}  // namespace

// `name` is null both without a set and when `utf8_or_none` yields nothing for the file name, so
// `available` is what tells whether there is a set.
nlohmann::json set_offer_answer(const std::optional<std::filesystem::path>& set, const std::string& product_id) {
  std::optional<std::string> name;
  // The whole file name, its ".als" included: that is the file the user
  // will find in the library.
  if (set) name = utf8_or_none(platform::path_to_utf8(set->filename()));
  return nlohmann::json{{"available", set.has_value()},
                        {"name", name ? nlohmann::json(*name) : nlohmann::json(nullptr)},
                        {"answer", live_set_offer_status(product_id)},
                        {"library", path_text(live_user_library_dir())}};
}

MethodAnswer set_offer_method(const MethodCall& call) {
  return set_offer_answer(find_bundled_live_set(), product_id(call));
}

MethodAnswer set_offer_install_method(const MethodCall& call) {
  const std::optional<std::filesystem::path> set = find_bundled_live_set();
  if (!set) {
    return std::unexpected(no_live_set_error());
  }
  auto installed = install_live_set(product_id(call), *set, live_user_library_dir());
  if (!installed) {
    return std::unexpected(invalid_params_error(std::move(installed.error())));
  }
  return nlohmann::json{{"answer", kOfferInstalled}, {"installed", path_text(*installed)}};
}

MethodAnswer set_offer_dismiss_method(const MethodCall& call) {
  // No set is looked up here, so an offer can be dismissed even when the bundle ships none.
  if (auto dismissed = dismiss_live_set_offer(product_id(call)); !dismissed) {
    return std::unexpected(invalid_params_error(std::move(dismissed.error())));
  }
  return nlohmann::json{{"answer", kOfferDismissed}};
}

}  // namespace host
