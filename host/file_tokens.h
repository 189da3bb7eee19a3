#pragma once
// The editor page never sees the paths of files the user picks or drops:
// each one reaches it as an opaque token with a display name, and a later
// command names the file by that token. The socket puts the path back in
// place of the token before the command runs. Each instance keeps its own
// short list, so a token of one instance means nothing to another.

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"

namespace host {

class HostEngine;

// Tokens a list keeps, and paths one drop or pick hands out tokens for: a
// drop of this many files pushes every older token out.
inline constexpr std::size_t kFileTokenLimit = 64;
// The longest display name, in bytes of UTF-8.
inline constexpr std::size_t kDisplayNameLimit = 128;

inline constexpr std::string_view kTokenPrefix = "tk_";
inline constexpr std::string_view kUnknownTokenMessage = "token: unknown or forgotten (pick or drop the file again)";
inline constexpr std::string_view kTokenTypeMessage = "token: expected a string";

struct FileTokenEntry {
  std::string token;
  std::filesystem::path path;
};

// Oldest first; HostEngine guards it with a mutex of its own.
using FileTokenList = std::deque<FileTokenEntry>;

// "tk_" and 32 lower-case hex digits of fresh random bytes, recorded in the
// engine's list (the oldest entry goes beyond kFileTokenLimit). A poisoned
// list records nothing: the token still goes to the page but never
// resolves.
std::string issue_file_token(HostEngine& engine, const std::filesystem::path& path);
// The token's path; none for a token this engine never issued or has
// pushed out, and for any token while the list is poisoned.
std::optional<std::filesystem::path> lookup_file_token(HostEngine& engine, std::string_view token);

// The last name of the path as UTF-8 (invalid sequences made U+FFFD), cut
// to kDisplayNameLimit bytes at a character boundary; empty for a bare
// root and for a path ending in "..". A trailing separator is ignored.
std::string file_display_name(const std::filesystem::path& path);

// The payload of "plugin.drop": {"instance", "more" (only beyond
// kFileTokenLimit paths), "tokens", "x", "y"}; a position that is not
// finite is null.
nlohmann::json file_drop_tokens_json(HostEngine& engine, const std::vector<std::filesystem::path>& paths, double x,
                                     double y);
// A pick's result: {"instance", "more" (as above), "request", "tokens"}, or
// {"cancelled": true, "instance", "request"} when nothing was picked.
nlohmann::json file_pick_result_json(HostEngine& engine, std::string_view request,
                                     const std::optional<std::vector<std::filesystem::path>>& picked);

// For tuning-set, material-import, preset-load and preset-save with a
// string `token`: the params without it and with the token's `path` (over
// any path the page sent); an error for an unknown token or one that is no
// string. Any other method, or no `token` or a null one: unchanged.
std::expected<nlohmann::json, CommandError> resolve_file_token(HostEngine& engine, std::string_view method,
                                                               const nlohmann::json& params);

}  // namespace host
