#pragma once
// The user's own patches: one JSON file per patch under a per-user folder,
// one subtree per product, with a favourites list beside them. Nothing is
// kept between requests; each request opens a store, runs one operation on
// the file system and drops it. Every operation answers a JSON value or one
// error text meant for the user.
//
// Layout under the base folder:
//   <product>/patches/<name>.pwpatch.json   the patches
//   <product>/exports/<name>.pwpatch.json   exported copies
//   <product>/favourites.json               {"keys": [...], "version": 1}

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

inline constexpr std::size_t kProductSlugLimit = 64;
inline constexpr std::size_t kPatchNameLimit = 80;
// The largest patch file read or written, in bytes.
inline constexpr std::uint64_t kPatchFileLimit = 262144;
inline constexpr std::size_t kFavouritesLimit = 5000;
inline constexpr std::size_t kFavouriteKeyLimit = 200;
inline constexpr std::string_view kPatchFileSuffix = ".pwpatch.json";
inline constexpr std::string_view kPatchFormat = "plinthwork-patch";
// The answer of every operation when patch_store_base() finds no folder.
inline constexpr std::string_view kNoPatchBaseMessage = "cannot find the patch folder: no per-user folder was found";

// What the operations answer: the reply value or the error text.
using PatchAnswer = std::expected<nlohmann::json, std::string>;

// The base folder of every product's patches (patch_base_dir()); none when
// no per-user folder can be found.
std::optional<std::filesystem::path> patch_store_base();

// The name without Unicode white space at its ends, or why it cannot name a
// patch: empty, over kPatchNameLimit characters, a leading dot or "..", a
// file name over 255 bytes, a control character or one of / \ : * ? " < > |, or a Windows device name
// before its first dot (refused on every system, so a patch saved on one
// can be copied to another).
std::expected<std::string, std::string> validate_patch_name(std::string_view name);

// The path in `folder` of the name followed by kPatchFileSuffix, or none
// when that file name would not lie directly in the folder.
std::optional<std::filesystem::path> patch_file_path(const std::filesystem::path& folder, std::string_view name);

// The list's filter: a file name (its bytes) that is valid UTF-8, ends with
// kPatchFileSuffix after at least one byte and does not begin with a dot,
// so temporary files are never listed.
bool is_patch_file_entry(std::string_view file_name);

struct PatchStore {
  std::string product;
  std::filesystem::path patches;
  std::filesystem::path favourites_file;
  std::filesystem::path exports;

  // Creates nothing; folders are made by the first write into them. Fails
  // with "`{slug}` is not a product slug" unless the slug is 1 to 64 ASCII
  // letters, digits, '-' and '_'.
  static std::expected<PatchStore, std::string> open(const std::filesystem::path& base, std::string_view product);

  // {"folder", "patches", "skipped"}: the readable patches sorted by their
  // lower-cased names, and {"error", "file"} for each unreadable file.
  // Like every operation that looks for a patch, it first finishes a rename
  // to other capitals that a process ended half way through, so the patch
  // it was moving lists under its new name.
  nlohmann::json list() const;
  // The document of the patch: the file in the given letter case, else the
  // one whose name matches ignoring letter case (an overwrite in other
  // capitals keeps the saved file's name).
  PatchAnswer read(std::string_view name) const;
  // {"file", "name"}. A name that matches a saved patch ignoring letter case
  // is refused unless `overwrite`; an overwrite keeps the saved file's name.
  PatchAnswer write(const nlohmann::json& document, bool overwrite) const;
  // {"deleted"}
  PatchAnswer delete_patch(std::string_view name) const;
  // {"name"}
  PatchAnswer rename(std::string_view from, std::string_view to) const;
  // {"folder", "path"}: a copy in the exports folder, written through a
  // temporary file like the patches.
  PatchAnswer export_patch(std::string_view name) const;
  // {"keys"}: never fails; an unusable file is an empty list. Keys a save
  // would refuse (over kFavouriteKeyLimit bytes) or not keep (past the
  // first kFavouritesLimit) are left out, with a warning in the log.
  nlohmann::json favourites() const;
  // {"keys"}: the first kFavouritesLimit elements, repeats dropped.
  PatchAnswer set_favourites(const nlohmann::json::array_t& keys) const;

  // The saved patch whose name equals `name` ignoring letter case, the first
  // in listing order; none when there is none or the folder cannot be read.
  std::optional<std::filesystem::path> find_patch_file(std::string_view name) const;
};

// Why the document is no patch of the store's product, as a predicate the
// caller completes with a subject ("the patch " + predicate); none when it
// is one.
std::optional<std::string> check_patch_document(const nlohmann::json& document, const PatchStore& store);

// The document in the file, or why it cannot be read, as a predicate.
PatchAnswer read_patch_file(const std::filesystem::path& path, const PatchStore& store);

std::string cannot_write_error(std::string_view description);
std::string cannot_place_error(std::string_view description);

}  // namespace host
