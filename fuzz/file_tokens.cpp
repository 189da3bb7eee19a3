// The editor's file tokens on any drop and any command: the input is a
// method name, its params as JSON text, then the paths of one drop, one a
// line. The drop must hand out at most 64 tokens, each "tk_" and 32 hex
// digits, with display names of at most 128 bytes of text, and say how many
// it left over; each token must find its path again. A "token" param of
// "#<n>" is replaced by the drop's n-th token, so that the command reaches
// a known token as often as a foreign one. Resolving must put the token's
// path in place of a known token, refuse an unknown one or one that is no
// string, and leave every other command's params as they were.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "common/text.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "plugins/plinthwork-norb44/definition.h"

namespace fuzz_file_tokens {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::size_t kMaxPaths = 80;

// Kept to the end of the process.
host::HostEngine& engine() {
  static const auto* const made = new std::shared_ptr<host::HostEngine>(
      host::HostEngine::create(norb44::definition(), host::PluginFormat::Vst3, {}));
  return **made;
}

bool is_token_text(std::string_view token) {
  if (token.size() != 35 || !token.starts_with("tk_")) return false;
  for (const char c : token.substr(3)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool takes_token(std::string_view method) {
  return method == "tuning-set" || method == "material-import" || method == "preset-load" || method == "preset-save";
}

std::vector<std::string> check_drop(const std::vector<fs::path>& paths) {
  const json drop = host::file_drop_tokens_json(engine(), paths, 0.5, 1.5);
  const json& entries = drop.at("tokens");
  fuzz::require(entries.size() == std::min<std::size_t>(paths.size(), 64), "a drop hands out at most 64 tokens");
  fuzz::require(paths.size() > 64 ? drop.value("more", std::size_t{0}) == paths.size() - 64 : !drop.contains("more"),
                "a drop says how many paths it left over");
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string token = entries[i].at("token").get<std::string>();
    const std::string name = entries[i].at("name").get<std::string>();
    fuzz::require(is_token_text(token), "a token is tk_ and 32 lower-case hex digits");
    fuzz::require(name.size() <= 128 && common::is_valid_utf8(name), "a display name is at most 128 bytes of text");
    fuzz::require(host::lookup_file_token(engine(), token) == paths[i], "a token finds its path");
    tokens.push_back(token);
  }
  return tokens;
}

json params_of(std::string_view text, const std::vector<std::string>& tokens) {
  auto node = common::parse_json(text);
  json params = node ? common::node_to_json(*node) : json(std::string(text));
  if (!params.is_object()) return params;
  const auto token = params.find("token");
  if (token == params.end() || !token->is_string()) return params;
  const std::string& text_of_token = token->get_ref<const std::string&>();
  if (text_of_token.size() < 2 || text_of_token.front() != '#' || tokens.empty()) return params;
  *token = tokens[std::strtoul(text_of_token.c_str() + 1, nullptr, 10) % tokens.size()];
  return params;
}

void check(std::string_view rest) {
  const std::string method(fuzz::take_line(rest));
  const std::string_view params_text = fuzz::take_line(rest);
  std::vector<fs::path> paths;
  while (!rest.empty() && paths.size() < kMaxPaths) paths.emplace_back(std::string(fuzz::take_line(rest)));
  const std::vector<std::string> tokens = check_drop(paths);
  const json params = params_of(params_text, tokens);

  const auto resolved = host::resolve_file_token(engine(), method, params);
  const json* token = params.is_object() && params.contains("token") ? &params.at("token") : nullptr;
  if (!takes_token(method) || token == nullptr || token->is_null()) {
    fuzz::require(resolved && *resolved == params, "a command without a token keeps its params");
    return;
  }
  if (!token->is_string()) {
    fuzz::require(!resolved && resolved.error().message == "token: expected a string", "a token is a string");
    return;
  }
  const auto path = host::lookup_file_token(engine(), token->get_ref<const std::string&>());
  if (!path) {
    fuzz::require(!resolved && resolved.error().message ==
                                   "token: unknown or forgotten (pick or drop the file again)",
                  "an unknown token is refused");
    return;
  }
  fuzz::require(resolved.has_value() && !resolved->contains("token") && resolved->contains("path"),
                "a known token becomes its path");
}

}  // namespace

// The input's tokens are forgotten when it ends: the list then keeps no
// memory an input made, and the fuzzer has no leak to look for after each
// one (a scan of the whole heap, nine tenths of the run's time).
int test_one_input(const std::uint8_t* data, std::size_t size) {
  check(fuzz::text_of(data, size));
  engine().file_tokens().lock()->clear();
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"file_tokens", test_one_input, nullptr});

}  // namespace fuzz_file_tokens
