#include "host/patch_store.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/hex.h"
#include "common/json_read.h"
#include "common/json_write.h"
#include "common/log.h"
#include "common/text.h"
#include "common/unicode.h"
#include "host/prefs.h"
#include "host/user_dirs.h"
#include "platform/platform.h"

namespace host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFavouritesName = "favourites.json";
constexpr std::string_view kOutsideFolderError = "a patch file must lie in its own folder";
constexpr std::string_view kNotUtf8 = "the file is not valid UTF-8";
constexpr std::string_view kPatchesTarget = "trelk_plugin_host::patches";
constexpr std::string_view kFavouritesDroppedMessage = "favourites that cannot be saved were dropped";
constexpr std::string_view kFavouritesIgnoredMessage = "favourites past the limit were not saved";
// The longest file name, in bytes, that the file systems patches live on take.
constexpr std::size_t kFileNameBytesLimit = 255;

std::string path_as_text(const fs::path& path) { return common::lossy_utf8(platform::path_to_utf8(path)); }

std::string file_name_bytes(const fs::path& path) { return platform::path_to_utf8(path.filename()); }

// The path of `file_name` directly inside `folder`, or none when the name
// could reach anywhere else: a separator, a drive or stream colon, a dot
// folder or an empty name. Every path the store opens, moves or deletes is
// formed here first.
std::optional<fs::path> file_in_folder(const fs::path& folder, std::string_view file_name) {
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::path name = platform::path_from_utf8(file_name);
  if (name.has_root_path() || name.has_parent_path()) {
    return std::nullopt;
  }
  fs::path path = folder / name;
  if (path.parent_path() != folder || path.filename() != name) {
    return std::nullopt;
  }
  return path;
}

std::string lower(std::string_view text) { return common::full_lower_case(text); }

bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool exists_at_all(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The name a file passes through on its way to other capitals. Three random
// bytes are enough with the check for a taken name behind them, and keep
// "." + name + "." + six digits + ".tmp" no longer than the patch file's own
// name, so a name the file system takes as a patch it also takes here.
constexpr std::size_t kCaseMoveBytes = 3;
constexpr std::string_view kCaseMoveSuffix = ".tmp";

std::string temporary_file_name(std::string_view stem) {
  std::array<std::uint8_t, kCaseMoveBytes> bytes{};
  platform::random_bytes(bytes);
  std::string name = ".";
  name += stem;
  name += '.';
  common::hex_encode(bytes, name);
  name += kCaseMoveSuffix;
  return name;
}

// The patch name a file on its way to other capitals is bound for, when
// `file_name` is such a file. Every other hidden file, the replacements'
// temporaries (sixteen digits, no dot before the last six) included, is
// none.
std::optional<std::string> case_move_target(std::string_view file_name) {
  constexpr std::size_t kDigits = 2 * kCaseMoveBytes;
  constexpr std::size_t kTail = 1 + kDigits + kCaseMoveSuffix.size();
  if (file_name.size() <= 1 + kTail || !file_name.starts_with('.') || !file_name.ends_with(kCaseMoveSuffix) ||
      file_name[file_name.size() - kTail] != '.') {
    return std::nullopt;
  }
  for (const char c : file_name.substr(file_name.size() - kTail + 1, kDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  const std::string_view stem = file_name.substr(1, file_name.size() - 1 - kTail);
  if (!common::is_valid_utf8(stem)) {
    return std::nullopt;
  }
  auto valid = validate_patch_name(stem);
  if (!valid || *valid != stem) {
    return std::nullopt;
  }
  return *std::move(valid);
}

// Writes the text over `target` in `folder` through a temporary file of its
// own, so two saves of one name never write into the same file and a failed
// or cut-off save leaves the old file whole.
std::expected<void, platform::ReplaceError> replace_in_folder(const fs::path& folder, const fs::path& target,
                                                              std::string_view text) {
  return platform::replace_file(folder, file_name_bytes(target), text);
}

std::expected<void, std::string> write_through_temporary(const fs::path& folder, const fs::path& target,
                                                         std::string_view text) {
  auto replaced = replace_in_folder(folder, target, text);
  if (!replaced) {
    const std::string& why = replaced.error().error.message;
    return std::unexpected(replaced.error().step == platform::ReplaceStep::Write ? cannot_write_error(why)
                                                                                 : cannot_place_error(why));
  }
  return {};
}

// Moves a file onto the name it has in other capitals. A file system that
// ignores letter case may take a move onto the same file as nothing to do,
// so the file goes through a temporary name first. A failure leaves it
// under its old name; a process ended between the two moves leaves it under
// the temporary one, which finish_case_moves puts in place.
void move_to_new_letter_case(const fs::path& folder, std::string_view stem, const fs::path& from,
                             const fs::path& to) {
  const auto temporary = file_in_folder(folder, temporary_file_name(stem));
  if (!temporary || exists_at_all(*temporary)) {
    return;
  }
  std::error_code ec;
  fs::rename(from, *temporary, ec);
  if (ec) {
    return;
  }
  fs::rename(*temporary, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::rename(*temporary, from, ignored);
  }
}

// The file's bytes when it is a regular file of at most `limit` bytes;
// `size` is set to its length whenever that could be asked.
struct FileText {
  std::optional<std::uint64_t> size;
  std::optional<std::string> text;
  std::string error;
};

FileText read_file_text(const fs::path& path, std::uint64_t limit) {
  FileText out;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    out.error = ec.message();
    return out;
  }
  out.size = size;
  if (size > limit) {
    return out;
  }
  // Only a regular file is opened: a FIFO or device put in its place since
  // never blocks the request.
  auto file = platform::open_regular_file(path);
  if (!file) {
    out.error = file.error().message;
    return out;
  }
  // A file that grows while it is read stops one byte past the limit.
  std::string text;
  std::array<std::uint8_t, 16384> buffer{};
  while (text.size() <= limit) {
    auto got = file->read_some(buffer);
    if (!got) {
      out.error = got.error().message;
      return out;
    }
    if (*got == 0) {
      break;
    }
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  if (text.size() > limit) {
    out.size = text.size();
    return out;
  }
  out.text = std::move(text);
  return out;
}

// A JSON text of the user's as a value; repeated keys keep the last.
std::expected<nlohmann::json, std::string> parse_user_json(std::string_view text) {
  auto root = common::parse_json(text);
  if (!root) {
    return std::unexpected(std::move(root.error().message));
  }
  return common::node_to_json(*root);
}

bool is_whole_version(const nlohmann::json& version) {
  // A number written with a fraction or exponent reads as a float, a negative
  // one as a signed integer; only 1 to 2^64 - 1 pass.
  if (version.is_number_unsigned()) {
    return version.get<std::uint64_t>() >= 1;
  }
  return version.is_number_integer() && version.get<std::int64_t>() >= 1;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    common::next_code_point(text, pos);
  }
  return count;
}

bool is_forbidden_character(char32_t c) {
  constexpr std::u32string_view kForbidden = U"/\\:*?\"<>|";
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || kForbidden.find(c) != std::u32string_view::npos;
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens the device instead of a file for these names, whatever
// follows the first dot and with blanks before it dropped: CON, PRN, AUX,
// NUL, COM and LPT with a digit or a superscript one, two or three.
bool is_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') {
    stem.remove_suffix(1);
  }
  std::string upper;
  for (char c : stem) {
    upper += upper_ascii(c);
  }
  constexpr std::string_view kPlain[] = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(std::begin(kPlain), std::end(kPlain), upper) != std::end(kPlain)) {
    return true;
  }
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) {
    return false;
  }
  const std::string_view number = std::string_view(upper).substr(3);
  constexpr std::string_view kSuperscripts[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
         std::find(std::begin(kSuperscripts), std::end(kSuperscripts), number) != std::end(kSuperscripts);
}

std::string exists_error(std::string_view name) {
  return fmt::format("exists: a patch named `{}` is already saved", name);
}

std::string no_patch_error(std::string_view name) { return fmt::format("there is no user patch named `{}`", name); }

// The saved name that a found file stands for: its file name less the
// suffix, or the asked name when the file name is not valid UTF-8 or lacks
// the suffix.
std::string saved_name_of(const fs::path& file, std::string_view asked) {
  const std::string name = file_name_bytes(file);
  if (!common::is_valid_utf8(name) || name.size() <= kPatchFileSuffix.size() || !name.ends_with(kPatchFileSuffix)) {
    return std::string(asked);
  }
  return name.substr(0, name.size() - kPatchFileSuffix.size());
}

// The folder's entries in listing order; none when it cannot be listed.
// Entries the listing cannot read are passed over.
std::optional<std::vector<fs::path>> folder_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return std::nullopt;
  }
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    entries.push_back(it->path());
  }
  return entries;
}

// The patch name a patch file's name stands for (invalid sequences
// replaced), when it has the suffix after at least one byte.
std::optional<std::string> patch_stem_of(const fs::path& entry) {
  std::string file_name = common::lossy_utf8(file_name_bytes(entry));
  if (file_name.size() <= kPatchFileSuffix.size() || !file_name.ends_with(kPatchFileSuffix)) {
    return std::nullopt;
  }
  file_name.resize(file_name.size() - kPatchFileSuffix.size());
  return file_name;
}

bool has_patch_named(const std::vector<fs::path>& entries, std::string_view lowered) {
  return std::any_of(entries.begin(), entries.end(), [&](const fs::path& entry) {
    const auto stem = patch_stem_of(entry);
    return stem && lower(*stem) == lowered;
  });
}

// A process ended between the two moves of a rename to other capitals
// leaves its patch under a hidden name, out of every list and out of reach
// of every later save. Whoever looks at the folder next makes the second
// move for it, so the patch is found under its new name; the finished
// files take the place of the hidden ones in `entries`. A patch of that
// name saved since, in any capitals, is never moved over. The move may race
// the renaming process's own, which is harmless: both lead to one name.
void finish_case_moves(const fs::path& folder, std::vector<fs::path>& entries) {
  for (fs::path& entry : entries) {
    const auto name = case_move_target(file_name_bytes(entry));
    if (!name || !is_existing_file(entry) || has_patch_named(entries, lower(*name))) {
      continue;
    }
    const auto target = patch_file_path(folder, *name);
    if (!target) {
      continue;
    }
    std::error_code ec;
    fs::rename(entry, *target, ec);
    if (is_existing_file(*target)) {
      entry = *target;
    }
  }
}

// The patches folder's entries as folder_entries lists them, once the moves
// a killed rename left half done are finished.
std::optional<std::vector<fs::path>> patch_entries(const fs::path& patches) {
  auto entries = folder_entries(patches);
  if (entries) {
    finish_case_moves(patches, *entries);
  }
  return entries;
}

}  // namespace

std::optional<fs::path> patch_store_base() { return patch_base_dir(); }

std::expected<std::string, std::string> validate_patch_name(std::string_view name) {
  const std::string_view trimmed = common::trim_white_space(name);
  if (trimmed.empty()) {
    return std::unexpected(std::string("a patch needs a name"));
  }
  // The file name must fit the file system too: 80 characters of four bytes
  // each are more than the 255 bytes a file name can have.
  if (character_count(trimmed) > kPatchNameLimit || trimmed.size() + kPatchFileSuffix.size() > kFileNameBytesLimit) {
    return std::unexpected(fmt::format("a patch name is at most {} characters", kPatchNameLimit));
  }
  if (trimmed.front() == '.' || trimmed.find("..") != std::string_view::npos) {
    return std::unexpected(std::string("a patch name cannot start with a dot or contain `..`"));
  }
  for (const char32_t c : common::utf8_to_utf32(trimmed)) {
    if (is_forbidden_character(c)) {
      return std::unexpected(
          std::string("a patch name cannot contain / \\ : * ? \" < > | or control characters"));
    }
  }
  if (is_device_name(trimmed)) {
    return std::unexpected(std::string("a patch name cannot be a device name"));
  }
  return std::string(trimmed);
}

std::optional<fs::path> patch_file_path(const fs::path& folder, std::string_view name) {
  return file_in_folder(folder, std::string(name) + std::string(kPatchFileSuffix));
}

bool is_patch_file_entry(std::string_view file_name) {
  return common::is_valid_utf8(file_name) && file_name.size() > kPatchFileSuffix.size() &&
         file_name.ends_with(kPatchFileSuffix) && !file_name.starts_with('.');
}

std::string cannot_write_error(std::string_view description) { return fmt::format("cannot write: {}", description); }

std::string cannot_place_error(std::string_view description) {
  return fmt::format("cannot put the file in place: {}", description);
}

std::optional<std::string> check_patch_document(const nlohmann::json& document, const PatchStore& store) {
  if (!document.is_object()) {
    return "is not a patch (not a JSON object)";
  }
  const auto format = document.find("format");
  if (format == document.end()) {
    return "is not a Plinthwork patch file (no format)";
  }
  if (!format->is_string() || format->get_ref<const std::string&>() != kPatchFormat) {
    return "is not a Plinthwork patch file";
  }
  const auto version = document.find("version");
  if (version == document.end() || !is_whole_version(*version)) {
    return "has no format version";
  }
  const auto name = document.find("name");
  if (name == document.end() || !name->is_string()) {
    return "has no name";
  }
  if (auto valid = validate_patch_name(name->get_ref<const std::string&>()); !valid) {
    return std::move(valid.error());
  }
  const auto product = document.find("product");
  if (product == document.end() || !product->is_string()) {
    return "names no product";
  }
  if (const std::string& named = product->get_ref<const std::string&>(); named != store.product) {
    return fmt::format("is a patch for `{}`, not for `{}`", named, store.product);
  }
  const auto tone = document.find("tone");
  if (tone == document.end() || !tone->is_object()) {
    return "has no tone";
  }
  return std::nullopt;
}

PatchAnswer read_patch_file(const fs::path& path, const PatchStore& store) {
  const FileText file = read_file_text(path, kPatchFileLimit);
  if (!file.size) {
    return std::unexpected(fmt::format("cannot be read: {}", file.error));
  }
  if (*file.size > kPatchFileLimit) {
    return std::unexpected(
        fmt::format("is {} bytes, more than a patch file ever is ({})", *file.size, kPatchFileLimit));
  }
  if (!file.text) {
    return std::unexpected(fmt::format("cannot be read as text: {}", file.error));
  }
  if (!common::is_valid_utf8(*file.text)) {
    return std::unexpected(fmt::format("cannot be read as text: {}", kNotUtf8));
  }
  auto document = parse_user_json(*file.text);
  if (!document) {
    return std::unexpected(fmt::format("is not valid JSON: {}", document.error()));
  }
  if (auto problem = check_patch_document(*document, store)) {
    return std::unexpected(std::move(*problem));
  }
  return *std::move(document);
}

std::expected<PatchStore, std::string> PatchStore::open(const fs::path& base, std::string_view product) {
  // The preferences' folder rule, with a length the folder name can have.
  if (product.size() > kProductSlugLimit || !is_safe_product_id(product)) {
    return std::unexpected(fmt::format("`{}` is not a product slug", product));
  }
  const fs::path folder = base / std::string(product);
  PatchStore store;
  store.product = std::string(product);
  store.patches = folder / "patches";
  store.favourites_file = folder / std::string(kFavouritesName);
  store.exports = folder / "exports";
  return store;
}

std::optional<fs::path> PatchStore::find_patch_file(std::string_view name) const {
  const std::string wanted = lower(name);
  const auto entries = patch_entries(patches);
  if (!entries) {
    return std::nullopt;
  }
  for (const fs::path& entry : *entries) {
    const auto stem = patch_stem_of(entry);
    if (stem && lower(*stem) == wanted) {
      return entry;
    }
  }
  return std::nullopt;
}

nlohmann::json PatchStore::list() const {
  std::vector<fs::path> files;
  if (const auto entries = patch_entries(patches)) {
    for (const fs::path& entry : *entries) {
      if (is_patch_file_entry(file_name_bytes(entry))) {
        files.push_back(entry);
      }
    }
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return file_name_bytes(a) < file_name_bytes(b); });

  struct Listed {
    std::string key;
    nlohmann::json document;
  };
  std::vector<Listed> documents;
  nlohmann::json skipped = nlohmann::json::array();
  for (const fs::path& file : files) {
    auto document = read_patch_file(file, *this);
    if (document) {
      const auto name = document->find("name");
      std::string key = name != document->end() && name->is_string() ? lower(name->get_ref<const std::string&>()) : "";
      documents.push_back({std::move(key), *std::move(document)});
    } else {
      skipped.push_back(nlohmann::json{{"error", std::move(document.error())}, {"file", file_name_bytes(file)}});
    }
  }
  std::stable_sort(documents.begin(), documents.end(),
                   [](const Listed& a, const Listed& b) { return a.key < b.key; });
  nlohmann::json patches_json = nlohmann::json::array();
  for (Listed& listed : documents) {
    patches_json.push_back(std::move(listed.document));
  }
  return nlohmann::json{{"folder", path_as_text(patches)}, {"patches", std::move(patches_json)},
                        {"skipped", std::move(skipped)}};
}

PatchAnswer PatchStore::read(std::string_view name) const {
  auto valid = validate_patch_name(name);
  if (!valid) {
    return std::unexpected(std::move(valid.error()));
  }
  const auto path = patch_file_path(patches, *valid);
  if (!path) {
    return std::unexpected(std::string(kOutsideFolderError));
  }
  // An overwrite in other capitals keeps the old file name, so the name a
  // patch is listed by may differ from its file's in letter case.
  std::optional<fs::path> file = path;
  if (!is_existing_file(*file)) {
    file = find_patch_file(*valid);
  }
  if (!file || !is_existing_file(*file)) {
    return std::unexpected(no_patch_error(*valid));
  }
  auto document = read_patch_file(*file, *this);
  if (!document) {
    return std::unexpected(fmt::format("`{}` {}", *valid, document.error()));
  }
  return document;
}

PatchAnswer PatchStore::write(const nlohmann::json& document, bool overwrite) const {
  if (auto problem = check_patch_document(document, *this)) {
    return std::unexpected(fmt::format("the patch {}", *problem));
  }
  // The check has passed, so the name is a string that passes the rules.
  const std::string name(common::trim_white_space(document.at("name").get_ref<const std::string&>()));
  const std::string text = common::to_pretty_json_text(document);
  if (text.size() > kPatchFileLimit) {
    return std::unexpected(std::string("the patch is larger than a patch file can be"));
  }
  std::error_code ec;
  fs::create_directories(patches, ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot make the patch folder: {}", ec.message()));
  }
  std::optional<fs::path> target = find_patch_file(name);
  if (target && !overwrite) {
    return std::unexpected(exists_error(saved_name_of(*target, name)));
  }
  if (!target) {
    target = patch_file_path(patches, name);
  }
  if (!target || !file_in_folder(patches, file_name_bytes(*target))) {
    return std::unexpected(std::string(kOutsideFolderError));
  }
  if (auto placed = write_through_temporary(patches, *target, text); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  const std::string file_name = file_name_bytes(*target);
  return nlohmann::json{{"file", common::is_valid_utf8(file_name) ? file_name : std::string()}, {"name", name}};
}

PatchAnswer PatchStore::delete_patch(std::string_view name) const {
  auto valid = validate_patch_name(name);
  if (!valid) {
    return std::unexpected(std::move(valid.error()));
  }
  const auto found = find_patch_file(*valid);
  if (!found) {
    return std::unexpected(no_patch_error(*valid));
  }
  if (!file_in_folder(patches, file_name_bytes(*found))) {
    return std::unexpected(std::string(kOutsideFolderError));
  }
  std::error_code ec;
  fs::remove(*found, ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot delete: {}", ec.message()));
  }
  return nlohmann::json{{"deleted", *valid}};
}

PatchAnswer PatchStore::export_patch(std::string_view name) const {
  auto document = read(name);
  if (!document) {
    return document;
  }
  // read() has passed the name.
  const std::string trimmed(common::trim_white_space(name));
  std::error_code ec;
  fs::create_directories(exports, ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot make the exports folder: {}", ec.message()));
  }
  const auto target = patch_file_path(exports, trimmed);
  if (!target) {
    return std::unexpected(std::string(kOutsideFolderError));
  }
  // Through a temporary like every other file: an export cut off by a full
  // disk or a crash must not leave a broken copy where a whole one was.
  if (auto written = replace_in_folder(exports, *target, common::to_pretty_json_text(*document)); !written) {
    return std::unexpected(fmt::format("cannot write the export: {}", written.error().error.message));
  }
  return nlohmann::json{{"folder", path_as_text(exports)}, {"path", path_as_text(*target)}};
}

PatchAnswer PatchStore::rename(std::string_view from, std::string_view to) const {
  auto document = read(from);
  if (!document) {
    return document;
  }
  auto to_name = validate_patch_name(to);
  if (!to_name) {
    return std::unexpected(std::move(to_name.error()));
  }
  auto from_name = validate_patch_name(from);
  if (!from_name) {
    return std::unexpected(std::move(from_name.error()));
  }
  const bool same_ignoring_case = lower(*from_name) == lower(*to_name);
  if (!same_ignoring_case && find_patch_file(*to_name)) {
    return std::unexpected(exists_error(*to_name));
  }
  (*document)["name"] = *to_name;
  const auto written = write(*document, true);
  if (!written) {
    return written;
  }
  if (*to_name == *from_name) {
    return nlohmann::json{{"name", *to_name}};
  }
  if (same_ignoring_case) {
    // The write rewrote the old file under its old name, which need not be
    // `from` in its own capitals; give it the new letter case. A failure
    // leaves the patch readable under the old one.
    const auto old_file = file_in_folder(patches, written->at("file").get_ref<const std::string&>());
    const auto new_file = patch_file_path(patches, *to_name);
    if (old_file && new_file && is_existing_file(*old_file) && old_file->filename() != new_file->filename()) {
      move_to_new_letter_case(patches, *to_name, *old_file, *new_file);
    }
  } else if (auto deleted = delete_patch(*from_name); !deleted) {
    return deleted;
  }
  return nlohmann::json{{"name", *to_name}};
}

nlohmann::json PatchStore::favourites() const {
  nlohmann::json keys = nlohmann::json::array();
  // No size of its own: the file is read whole, as any JSON text is.
  const FileText file = read_file_text(favourites_file, UINT64_MAX);
  if (file.text && common::is_valid_utf8(*file.text)) {
    const auto root = parse_user_json(*file.text);
    if (root && root->is_object()) {
      const auto list = root->find("keys");
      if (list != root->end() && list->is_array()) {
        // What a save would refuse or not keep is dropped here, so that the
        // list the editor sends back always saves.
        std::size_t too_long = 0;
        std::size_t past_limit = 0;
        for (const nlohmann::json& key : *list) {
          if (!key.is_string()) {
            continue;
          }
          if (key.get_ref<const std::string&>().size() > kFavouriteKeyLimit) {
            ++too_long;
          } else if (keys.size() >= kFavouritesLimit) {
            ++past_limit;
          } else {
            keys.push_back(key);
          }
        }
        if (too_long > 0 || past_limit > 0) {
          common::log_warn(kPatchesTarget, kFavouritesDroppedMessage,
                           {{"path", path_as_text(favourites_file)}, {"too_long", too_long}, {"past_limit", past_limit}});
        }
      }
    }
  }
  return nlohmann::json{{"keys", std::move(keys)}};
}

PatchAnswer PatchStore::set_favourites(const nlohmann::json::array_t& keys) const {
  std::vector<std::string> kept;
  std::set<std::string_view> seen;
  const std::size_t walked = std::min(keys.size(), kFavouritesLimit);
  for (std::size_t i = 0; i < walked; ++i) {
    const nlohmann::json& key = keys[i];
    if (!key.is_string()) {
      return std::unexpected(std::string("a favourite is a string"));
    }
    const std::string& text = key.get_ref<const std::string&>();
    if (text.size() > kFavouriteKeyLimit) {
      return std::unexpected(std::string("a favourite key is too long"));
    }
    if (seen.insert(text).second) {
      kept.push_back(text);
    }
  }
  if (keys.size() > walked) {
    common::log_warn(kPatchesTarget, kFavouritesIgnoredMessage, {{"ignored", keys.size() - walked}});
  }
  const fs::path folder = favourites_file.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot make the folder: {}", ec.message()));
  }
  const nlohmann::json file{{"keys", kept}, {"version", 1}};
  if (auto placed = write_through_temporary(folder, favourites_file, common::to_pretty_json_text(file)); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  return nlohmann::json{{"keys", std::move(kept)}};
}

}  // namespace host
