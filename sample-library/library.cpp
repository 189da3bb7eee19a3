#include "sample-library/library.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "common/fnv1a.h"
#include "common/json_read.h"
#include "common/json_write.h"
#include "common/text.h"
#include "platform/platform.h"
#include "sample-library/library_text.h"

namespace sample_library {

std::size_t Entry::field_index(std::string_view key) {
  static constexpr std::array<std::string_view, kEntryFieldCount> kKeys = {
      "id", "rel", "name", "folder", "bytes", "mtime", "rate", "channels", "bits", "frames", "secs", "peaks"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return kUnknownField;
}

std::string hash_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t hash = common::fnv1a64(bytes);
  std::string out(16, '0');
  for (std::size_t i = out.size(); i-- > 0;) {
    out[i] = kDigits[hash & 15];
    hash >>= 4;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  // Linux names are bytes and may not be UTF-8; the files and the socket
  // carry valid UTF-8 only.
  return common::lossy_utf8(platform::path_to_utf8(path));
}

std::string library_key(const std::filesystem::path& root) { return hash_hex(path_text(root)); }

bool rel_stays_inside(std::string_view rel) {
  if (rel.empty()) return false;
  // A root ("/x"), a share ("\\server", "//server") or a drive ("C:",
  // "C:x", which Windows reads against that drive's current folder).
  if (rel.front() == '/' || rel.front() == '\\') return false;
  const auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (rel.size() >= 2 && ascii_letter(rel[0]) && rel[1] == ':') return false;
  bool names_something = false;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    // Windows drops trailing dots and spaces from a name, so "..." and ".. "
    // climb like "..". The scan never gives such names: they begin with a dot.
    std::size_t dots = 0;
    bool only_dots_and_spaces = true;
    for (const char c : part) {
      if (c == '.') {
        ++dots;
      } else if (c != ' ') {
        only_dots_and_spaces = false;
      }
    }
    if (only_dots_and_spaces && dots >= 2) return false;
    if (!part.empty() && part != ".") names_something = true;
    start = end + 1;
  }
  return names_something;
}

// Named rather than anonymous: the component's files build as one unit,
// where the helpers of a neighbouring file could otherwise meet these.
namespace stored_files {

constexpr std::string_view kLibrarySuffix = ".library.json";
constexpr std::string_view kIndexSuffix = ".index.json";

using common::Node;
using common::ReadError;

// A number beyond the largest float is out of the field's range (and its
// conversion would be undefined).
std::expected<float, ReadError> read_f32(const Node& node) {
  auto value = common::read_f64(node);
  if (!value) return std::unexpected(std::move(value.error()));
  if (std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::unexpected(common::invalid_value(node, "f32"));
  }
  return static_cast<float>(*value);
}

// One field of a stored entry into its place in `entry`, by the index
// Entry::field_index gives.
std::expected<void, ReadError> read_entry_field(std::size_t index, const Node& node, Entry& entry) {
  switch (index) {
    case 0: return common::into(entry.id)(node);
    case 1: return common::into(entry.rel)(node);
    case 2: return common::into(entry.name)(node);
    case 3: return common::into(entry.folder)(node);
    case 4: return common::into(entry.bytes)(node);
    case 5: return common::into(entry.mtime)(node);
    case 6: return common::into(entry.rate)(node);
    case 7: return common::into(entry.channels)(node);
    case 8: return common::into(entry.bits)(node);
    case 9: return common::into(entry.frames)(node);
    case 10: return common::into(entry.secs)(node);
    case 11: return common::into(entry.peaks, common::seq_of(&read_f32))(node);
    default: return {};
  }
}

// The index holds up to hundreds of thousands of entries: read them through
// the key table directly rather than building a field list per entry.
std::expected<Entry, ReadError> read_entry(const Node& node) {
  Entry entry;
  if (const Node::Array* array = node.array()) {
    if (array->size() != kEntryFieldCount) {
      return std::unexpected(common::invalid_length(node, array->size(), "struct Entry with 12 elements"));
    }
    for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
      if (auto read = read_entry_field(i, (*array)[i], entry); !read) return std::unexpected(read.error());
    }
    return entry;
  }
  const Node::Object* object = node.object();
  if (object == nullptr) return std::unexpected(common::invalid_type(node, "struct Entry"));
  std::bitset<kEntryFieldCount> seen;
  for (const common::Member& member : *object) {
    const std::size_t index = Entry::field_index(member.key);
    if (index == kUnknownField) continue;
    if (seen[index]) return std::unexpected(common::duplicate_field(member, member.key));
    seen[index] = true;
    if (auto read = read_entry_field(index, member.value, entry); !read) return std::unexpected(read.error());
  }
  if (!seen.all()) return std::unexpected(common::error_at(node.last, "missing field"));
  return entry;
}

std::expected<std::set<std::string>, ReadError> read_tag_set(const Node& node) {
  auto tags = common::read_seq(node, &common::read_string);
  if (!tags) return std::unexpected(std::move(tags.error()));
  return std::set<std::string>(std::make_move_iterator(tags->begin()), std::make_move_iterator(tags->end()));
}

std::expected<Kit, ReadError> read_kit(const Node& node) {
  Kit kit;
  auto read = common::read_record(node, "struct Kit",
                                  {{"id", common::into(kit.id)},
                                   {"name", common::into(kit.name)},
                                   {"tags", common::into(kit.tags)},
                                   {"slots", common::into(kit.slots)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return kit;
}

struct Stored {
  std::uint32_t version = 0;
  std::string root;
  TagMap tags;
  std::vector<Kit> kits;
  std::uint64_t next_kit = 0;
};

std::expected<Stored, ReadError> read_stored(const Node& node) {
  Stored stored;
  auto read = common::read_record(node, "struct Stored",
                                  {{"version", common::into(stored.version)},
                                   {"root", common::into(stored.root)},
                                   {"tags", common::into(stored.tags, common::map_of(&read_tag_set))},
                                   {"kits", common::into(stored.kits, common::seq_of(&read_kit))},
                                   {"next_kit", common::into(stored.next_kit)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return stored;
}

std::expected<std::vector<Entry>, ReadError> read_index(const Node& node) {
  std::vector<Entry> entries;
  auto read = common::read_record(node, "struct Index",
                                  {{"entries", common::into(entries, common::seq_of(&read_entry))}});
  if (!read) return std::unexpected(std::move(read.error()));
  return entries;
}

// A 32-bit float is written as the shortest text that reads back to that
// float, not to the double it widens to: 0.1f as 0.1.
void write_float(common::JsonWriter& out, float value) {
  if (!std::isfinite(value)) {
    out.null();
    return;
  }
  std::array<char, 32> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  double shortest = 0.0;
  std::from_chars(text.data(), written.ptr, shortest);
  out.number(shortest);
}

void write_entry(common::JsonWriter& out, const Entry& entry) {
  out.begin_object();
  out.key("id").string(entry.id);
  out.key("rel").string(entry.rel);
  out.key("name").string(entry.name);
  out.key("folder").string(entry.folder);
  out.key("bytes").unsigned_integer(entry.bytes);
  out.key("mtime").unsigned_integer(entry.mtime);
  out.key("rate").unsigned_integer(entry.rate);
  out.key("channels").unsigned_integer(entry.channels);
  out.key("bits").unsigned_integer(entry.bits);
  out.key("frames").unsigned_integer(entry.frames);
  out.key("secs").number(entry.secs);
  out.key("peaks").begin_array();
  for (const float peak : entry.peaks) write_float(out, peak);
  out.end_array();
  out.end_object();
}

void write_kit(common::JsonWriter& out, const Kit& kit) {
  out.begin_object();
  out.key("id").string(kit.id);
  out.key("name").string(kit.name);
  out.key("tags").begin_array();
  for (const std::string& tag : kit.tags) out.string(tag);
  out.end_array();
  out.key("slots").begin_array();
  for (const auto& slot : kit.slots) {
    if (slot) {
      out.string(*slot);
    } else {
      out.null();
    }
  }
  out.end_array();
  out.end_object();
}

std::string library_text(const Library& library) {
  std::string text;
  common::JsonWriter out(text, common::JsonLayout::kPretty);
  out.begin_object();
  out.key("version").unsigned_integer(1);
  out.key("root").string(path_text(library.root));
  out.key("tags").begin_object();
  for (const auto& [id, tags] : library.tags) {
    out.key(id).begin_array();
    for (const std::string& tag : tags) out.string(tag);
    out.end_array();
  }
  out.end_object();
  out.key("kits").begin_array();
  for (const Kit& kit : library.kits) write_kit(out, kit);
  out.end_array();
  out.key("next_kit").unsigned_integer(library.next_kit);
  out.end_object();
  return text;
}

std::string index_text(const std::vector<Entry>& entries) {
  std::string text;
  common::JsonWriter out(text, common::JsonLayout::kCompact);
  out.begin_object();
  out.key("entries").begin_array();
  for (const Entry& entry : entries) write_entry(out, entry);
  out.end_array();
  out.end_object();
  return text;
}

}  // namespace stored_files

Library Library::open(std::filesystem::path root, std::optional<std::filesystem::path> store) {
  Library library;
  library.root = std::move(root);
  library.store = std::move(store);

  if (const auto path = library.library_file()) {
    if (const auto text = platform::read_whole_regular_file(*path)) {
      if (auto stored = common::read_json_text(*text, &stored_files::read_stored)) {
        library.tags = std::move(stored->tags);
        library.kits = std::move(stored->kits);
        // A counter behind the kits it has numbered would hand out an id
        // that one of them may already carry.
        library.next_kit = std::max<std::uint64_t>(stored->next_kit, library.kits.size() + 1);
      }
    }
  }
  if (const auto path = library.index_file()) {
    if (const auto text = platform::read_whole_regular_file(*path)) {
      if (auto entries = common::read_json_text(*text, &stored_files::read_index)) library.entries = std::move(*entries);
    }
  }
  return library;
}

std::optional<std::filesystem::path> Library::library_file() const {
  if (!store) return std::nullopt;
  return *store / (library_key(root) + std::string(stored_files::kLibrarySuffix));
}

std::optional<std::filesystem::path> Library::index_file() const {
  if (!store) return std::nullopt;
  return *store / (library_key(root) + std::string(stored_files::kIndexSuffix));
}

std::expected<void, SaveError> Library::save() const {
  if (!store) return {};
  auto saved = [this]() -> std::expected<void, SaveError> {
    if (auto made = platform::ensure_private_dir(*store); !made) {
      return std::unexpected(SaveError{*store, std::move(made.error().message)});
    }
    const std::string key = library_key(root);
    // Each file is whole or untouched: a reader (another instance, a crash
    // part-way) never meets half a file. The index is written first and the
    // library only once the index is in place, so a save that fails leaves
    // the old pair or a new index beside the old library: kits and tags that
    // may name samples the index has dropped, as after any rescan; never
    // kits that name samples an old index does not know yet.
    const std::pair<std::string, std::string> files[] = {
        {key + std::string(stored_files::kIndexSuffix), stored_files::index_text(entries)},
        {key + std::string(stored_files::kLibrarySuffix), stored_files::library_text(*this)},
    };
    for (const auto& [name, text] : files) {
      if (auto written = platform::write_private_file(*store, name, text); !written) {
        return std::unexpected(SaveError{*store / name, std::move(written.error().message)});
      }
    }
    return {};
  }();
  unsaved = !saved.has_value();
  return saved;
}

std::optional<std::filesystem::path> Library::sample_path(std::string_view id) const {
  const Entry* found = entry(id);
  if (found == nullptr || !rel_stays_inside(found->rel)) return std::nullopt;
  return root / platform::path_from_utf8(found->rel);
}

const Entry* Library::entry(std::string_view id) const {
  for (const Entry& candidate : entries) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

}  // namespace sample_library
