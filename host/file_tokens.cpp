/*
 * Swaps the paths of picked and dropped files for random tokens on the way to the editor page, and
 * a token back for its path when a command names one. Both directions meet in the engine's token
 * list: the payload builders append to it through issue_file_token, and resolve_file_token
 * searches it. Each access takes the list's lock for itself, so a later drop may push a token out
 * before it is used; the command then gets a not-found error.
 */
#include "host/file_tokens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "common/hex.h"
#include "host/host_engine.h"
#include "host/vrel_answers.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr std::string_view kTokenMethods[] = {"tuning-set", "material-import", "preset-load", "preset-save"};

constexpr std::size_t kTokenBytes = 16;

// The prefix goes in first and the hex digits follow it: 16 bytes give 3 + 32 = 35 characters.
std::string new_token() {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  platform::random_bytes(bytes);
  std::string token(kTokenPrefix);
  common::hex_encode(bytes, token);
  return token;
}

bool takes_token(std::string_view method) {
  return std::find(std::begin(kTokenMethods), std::end(kTokenMethods), method) != std::end(kTokenMethods);
}

// One entry per path, for at most kFileTokenLimit paths in their order.
nlohmann::json token_entries(HostEngine& engine, const std::vector<std::filesystem::path>& paths) {
  nlohmann::json entries = nlohmann::json::array();
  // The cap equals the list's own limit, so issuing the last token of one drop cannot by itself
  // push out the first token of that drop.
  const std::size_t count = std::min(paths.size(), kFileTokenLimit);
  for (std::size_t i = 0; i < count; ++i) {
    std::string token = issue_file_token(engine, paths[i]);
    entries.push_back(nlohmann::json{{"name", file_display_name(paths[i])}, {"token", std::move(token)}});
  }
  return entries;
}

void add_more(nlohmann::json& reply, std::size_t paths) {
  // 70 paths give a `more` of 6. The comparison also keeps the unsigned subtraction from wrapping.
  if (paths > kFileTokenLimit) reply["more"] = paths - kFileTokenLimit;
}

nlohmann::json drop_position(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

}  // namespace

std::string issue_file_token(HostEngine& engine, const std::filesystem::path& path) {
  std::string token = new_token();
  auto list = engine.file_tokens().lock();
  if (list.was_poisoned()) return token;
  list->push_back(FileTokenEntry{token, path});
  while (list->size() > kFileTokenLimit) list->pop_front();
  return token;
}

std::optional<std::filesystem::path> lookup_file_token(HostEngine& engine, std::string_view token) {
  auto list = engine.file_tokens().lock();
  if (list.was_poisoned()) return std::nullopt;
  const auto found =
      std::find_if(list->begin(), list->end(), [&](const FileTokenEntry& entry) { return entry.token == token; });
  if (found == list->end()) return std::nullopt;
  // Copied out while the guard still lives, as a reference into the list could dangle once another
  // thread pushes entries out.
  return found->path;
}

std::string file_display_name(const std::filesystem::path& path) {
  // The root is no name; a trailing separator leaves an empty last part and
  // "." names no file, so both are passed over.
  std::filesystem::path last;
  // For "/a/b/" the parts are a, b and an empty one, so `last` stays b; for "/a/.." it ends as
  // "..", which gives no name.
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") last = part;
  }
  if (last.empty() || last == "..") return {};
  std::string name = path_text(last);
  if (name.size() > kDisplayNameLimit) {
    // With a three-byte character at bytes 127 to 129, name[128] is a continuation byte, so the
    // cut steps back to 127 and the name ends before that character.
    std::size_t cut = kDisplayNameLimit;
    // The byte just past the limit continues a character: that whole
    // character goes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
    name.resize(cut);
  }
  return name;
}

nlohmann::json file_drop_tokens_json(HostEngine& engine, const std::vector<std::filesystem::path>& paths, double x,
                                     double y) {
  nlohmann::json payload{{"instance", engine.instance_id()},
                         {"tokens", token_entries(engine, paths)},
                         {"x", drop_position(x)},
                         {"y", drop_position(y)}};
  add_more(payload, paths.size());
  return payload;
}

nlohmann::json file_pick_result_json(HostEngine& engine, std::string_view request,
                                     const std::optional<std::vector<std::filesystem::path>>& picked) {
  if (!picked || picked->empty()) {
    return nlohmann::json{{"cancelled", true}, {"instance", engine.instance_id()}, {"request", request}};
  }
  nlohmann::json result{
      {"instance", engine.instance_id()}, {"request", request}, {"tokens", token_entries(engine, *picked)}};
  add_more(result, picked->size());
  return result;
}

std::expected<nlohmann::json, CommandError> resolve_file_token(HostEngine& engine, std::string_view method,
                                                               const nlohmann::json& params) {
  // For a method outside the list the params are not searched at all, so a `token` member there
  // passes through as ordinary data.
  const nlohmann::json* token = takes_token(method) ? param_member(params, "token") : nullptr;
  if (token == nullptr || token->is_null()) return params;
  if (!token->is_string()) return std::unexpected(json_error_invalid(kTokenTypeMessage));
  const std::optional<std::filesystem::path> path = lookup_file_token(engine, token->get_ref<const std::string&>());
  if (!path) {
    return std::unexpected(
        CommandError{std::string(kUnknownTokenMessage), std::string(kNotFoundKind), kNotFoundCode});
  }
  nlohmann::json resolved = params;
  resolved.erase("token");
  resolved["path"] = path_text(*path);
  return resolved;
}

}  // namespace host
