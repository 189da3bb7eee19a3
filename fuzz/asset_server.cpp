// The editor's asset server on any address. Its UI folder holds a pack of
// the run's own in which every entry's content is its own name, among them
// names that climb out of the folder or name a root, a drive or a share:
// a served body tells which name the pack was asked for. Whatever the
// address, the answer is the asset (200) or the reinstall text (404), and
// no name that would leave the folder is ever asked for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "host/asset_server.h"
#include "host/ui_pack.h"
#include "tools/ui-pack-seal/ui_pack_seal.h"

namespace fuzz_asset_server {

namespace {

namespace fs = std::filesystem;

common::PackKey fuzz_pack_key() {
  common::PackKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x5c + 5 * i);
  return key;
}

constexpr const char* kNames[] = {"vst.html",  "au.html",      "assets/app.js", "a//b.js",        "a/./b.js",
                                  "style.css", ".hidden",      "noext",         "../secret.txt", "./a.js",
                                  "a/../b.js", "..",           "a/..",          "C:/x.png",       "c:x.png",
                                  "/abs.js",   "\\abs.js",     "\\\\share\\x",  "a\\..\\b.js",    "..\\up.js",
                                  "%2e%2e/x",  "page\xff.\xfe"};

const fs::path& ui_dir() {
  static const fuzz::ScratchFolder folder("asset_server", [](const fuzz::ScratchFolder& made) {
    std::vector<ui_pack_seal::PackFile> files;
    for (const char* name : kNames) files.push_back({name, name});
    const auto pack = ui_pack_seal::seal_pack(files, fuzz_pack_key(), ui_pack_seal::random_salt());
    fuzz::require(pack.has_value(), "the run's pack seals");
    made.write(std::string(host::kPackFileName), std::string_view(reinterpret_cast<const char*>(pack->data()),
                                                                  pack->size()));
    // Opened once with the run's key: the process's cache then answers the
    // server from this pack.
    fuzz::require(host::open_ui_pack(made.path(), "vst.html", fuzz_pack_key).has_value(), "the run's pack opens");
  });
  return folder.path();
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The rules, read on their own: no root, drive or share, no ".." part and
// no "." as the first part, with either separator.
bool stays_inside(std::string_view name) {
  if (!name.empty() && is_separator(name.front())) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  bool first = true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == ".." || (first && part == ".")) return false;
    first = false;
  }
  return true;
}

void check_answer(const host::AssetResponse& answer) {
  if (answer.status == 404) {
    fuzz::require(answer.body == "This plug-in's editor files are missing or damaged. Please install it again.",
                  "a missing asset answers the reinstall text");
    return;
  }
  fuzz::require(answer.status == 200, "an asset answers 200 or 404");
  fuzz::require(stays_inside(answer.body), "no name that leaves the folder is asked for");
  const fs::path served = (ui_dir() / fs::path(answer.body)).lexically_normal();
  const fs::path relative = served.lexically_relative(ui_dir().lexically_normal());
  fuzz::require(!relative.empty() && *relative.begin() != "..", "a served asset lies inside the folder");
  fuzz::require(answer.headers.size() == 2 && answer.headers[0].first == "content-type" &&
                    answer.headers[1] == std::pair<std::string, std::string>("cache-control", "no-cache"),
                "an asset carries its type and no-cache");
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri = fuzz::text_of(data, size);
  check_answer(host::serve_editor_asset(ui_dir(), host::PluginFormat::Vst3, uri));
  check_answer(host::serve_editor_asset(ui_dir(), host::PluginFormat::Au, uri));
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"asset_server", test_one_input, nullptr});

}  // namespace fuzz_asset_server
