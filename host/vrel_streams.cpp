#include "host/vrel_streams.h"

#include <algorithm>

namespace host {

std::expected<std::vector<std::string>, CommandError> stream_keys_param(const nlohmann::json& params) {
  const auto not_texts = [] {
    return std::unexpected(json_error_invalid("keys: expected an array of strings"));
  };
  if (!params.is_object()) return std::vector<std::string>{};
  const auto found = params.find("keys");
  if (found == params.end() || found->is_null()) return std::vector<std::string>{};
  if (!found->is_array()) return not_texts();
  if (found->size() > kMaxStreamKeys) {
    return std::unexpected(CommandError{"keys: " + std::to_string(found->size()) + " given, at most " +
                                            std::to_string(kMaxStreamKeys),
                                        std::string(kLimitKind), kLimitCode});
  }
  std::vector<std::string> keys;
  for (const nlohmann::json& element : *found) {
    if (!element.is_string()) return not_texts();
    const std::string& key = element.get_ref<const std::string&>();
    if (key.empty() || key.size() > kMaxStreamKeyBytes) {
      return std::unexpected(
          json_error_invalid("keys: a key is 1 to " + std::to_string(kMaxStreamKeyBytes) + " bytes"));
    }
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> stream_subscription_keys(const StreamSubscription& subscription) {
  std::vector<std::string> keys = subscription.keys;
  if (subscription.detail) keys.emplace_back(kDetailKey);
  return keys;
}

}  // namespace host
