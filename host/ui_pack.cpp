#include "host/ui_pack.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <utility>

#include "common/log.h"
#include "common/poison_mutex.h"
#include "platform/platform.h"
// The build's key as two parts, made by the build into its own tree
// (cmake/pack_key.cmake): kPackKeyMask and kPackKeyMasked, the key XOR the
// mask. The key itself is in no file of the repository.
#include "ui_pack_key_parts.h"

namespace host {

namespace {

constexpr std::string_view kUnusable = "this is a sealed build and its UI pack is unusable: the editor has no assets";
constexpr std::string_view kForeign = "the pack was not sealed for this build, or it has been changed";
constexpr std::string_view kShorterNow = "the pack is shorter than when it was opened";

UiPackRefusal refused(std::string_view reason) { return UiPackRefusal{std::string(reason)}; }

// Reads `out.size()` bytes at an offset of the pack being opened.
using ReadAt = std::function<std::expected<void, std::string>(std::uint64_t, std::span<std::uint8_t>)>;

struct OpenedIndex {
  std::vector<UiPackEntry> entries;
  common::PackKeys keys;
};

// Only the header and the index are read, and only once the file's length
// allows them: a pack's length is checked before anything is held for it.
std::expected<OpenedIndex, UiPackRefusal> read_index(std::uint64_t size, const ReadAt& read_at,
                                                     std::span<const std::uint8_t, common::kPackKeySize> pack_key) {
  using namespace common;
  if (size > kMaxPackBytes) return std::unexpected(refused(pack_too_big_reason(size)));
  if (size < kPackMinSize) return std::unexpected(refused("no pack header"));
  std::vector<std::uint8_t> head(kPackHeaderSize);
  if (auto read = read_at(0, head); !read) return std::unexpected(refused(read.error()));
  if (std::memcmp(head.data(), kPackMagic.data(), kPackMagic.size()) != 0) {
    return std::unexpected(refused("no pack header"));
  }
  const std::uint64_t count = load_le32(head.data() + kPackMagic.size() + kPackSaltSize);
  const std::uint64_t index_end = kPackHeaderSize + kPackRecordSize * count;
  const std::uint64_t bodies_start = index_end + kPackTagSize;
  if (size < bodies_start) return std::unexpected(refused("index cut short"));
  head.resize(static_cast<std::size_t>(bodies_start));
  if (auto read = read_at(kPackHeaderSize, std::span(head).subspan(kPackHeaderSize)); !read) {
    return std::unexpected(refused(read.error()));
  }

  PackKeys keys = derive_pack_keys(pack_key, std::span(head.data() + kPackMagic.size(), kPackSaltSize));
  const PackTag index_tag = pack_index_tag(keys, std::span(head.data(), static_cast<std::size_t>(index_end)));
  if (!pack_tags_equal(index_tag, std::span(head.data() + index_end, kPackTagSize))) {
    return std::unexpected(UiPackRefusal{});
  }

  std::vector<UiPackEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* record = head.data() + kPackHeaderSize + kPackRecordSize * i;
    UiPackEntry entry;
    std::copy_n(record, kPackIdSize, entry.id.begin());
    entry.offset = load_le64(record + 16);
    entry.size = load_le32(record + 24);
    const std::uint64_t end = entry.offset + entry.size;  // wraps when it overflows
    if (end < entry.offset || end >= ~std::uint64_t{0} - (kPackTagSize - 1)) {
      return std::unexpected(refused("entry size"));
    }
    if (entry.offset < bodies_start || end + kPackTagSize > size) {
      return std::unexpected(refused("entry outside the file"));
    }
    entries.push_back(entry);
  }
  return OpenedIndex{std::move(entries), std::move(keys)};
}

std::expected<void, std::string> read_from_bytes(const std::vector<std::uint8_t>& bytes, std::uint64_t at,
                                                 std::span<std::uint8_t> out) {
  if (at > bytes.size() || out.size() > bytes.size() - at) return std::unexpected(std::string(kShorterNow));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
  return {};
}

// Folder path (its native text, byte for byte) to its pack, or to null
// for a folder whose pack could not be used.
using PackCache = std::map<std::filesystem::path::string_type, std::shared_ptr<const UiPack>>;

common::PoisonMutex<PackCache>& pack_cache() {
  static common::PoisonMutex<PackCache> cache;
  return cache;
}

std::shared_ptr<const UiPack> open_folder_pack(const std::filesystem::path& ui_dir, PackKeyMaker make_key) {
  auto guard = pack_cache().lock();  // a poisoned cache is used all the same
  if (const auto found = guard->find(ui_dir.native()); found != guard->end()) return found->second;

  common::PackKey key = make_key();
  const std::string seal = common::pack_seal_id(key);
  const std::filesystem::path path = ui_dir / kPackFileName;
  const std::string path_text = platform::path_to_utf8(path);
  std::shared_ptr<const UiPack> pack;
  std::string error;
  if (auto file = platform::open_regular_file(path); !file) {
    error = std::move(file.error().message);
  } else if (auto parsed = parse_ui_pack(std::move(*file), key); !parsed) {
    error = parsed.error().reason.value_or(std::string(kForeign));
  } else {
    pack = std::move(*parsed);
  }
  common::wipe_bytes(key);
  if (pack) {
    common::log_info(kPackTarget, "sealed UI pack opened",
                     {{"path", path_text}, {"assets", static_cast<std::uint64_t>(pack->entries.size())}, {"seal", seal}});
  } else {
    common::log_error(kPackTarget, kUnusable, {{"path", path_text}, {"error", error}, {"seal", seal}});
  }
  guard->emplace(ui_dir.native(), pack);
  return pack;
}

}  // namespace

std::string pack_too_big_reason(std::uint64_t size) {
  return std::string(kPackFileName) + " is " + std::to_string(size) + " bytes, over the limit of " +
         std::to_string(kMaxPackBytes) + " bytes";
}

std::expected<void, std::string> PackFile::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  auto file = file_.lock();  // a poisoned lock only means a read failed
  if (auto moved = file->seek(offset); !moved) return std::unexpected(std::move(moved.error().message));
  while (!out.empty()) {
    auto got = file->read_some(out);
    if (!got) return std::unexpected(std::move(got.error().message));
    if (*got == 0) return std::unexpected(std::string(kShorterNow));
    out = out.subspan(*got);
  }
  return {};
}

std::expected<std::shared_ptr<const UiPack>, UiPackRefusal> parse_ui_pack(
    std::vector<std::uint8_t> bytes, std::span<const std::uint8_t, common::kPackKeySize> pack_key) {
  const ReadAt read_at = [&bytes](std::uint64_t at, std::span<std::uint8_t> out) {
    return read_from_bytes(bytes, at, out);
  };
  auto index = read_index(bytes.size(), read_at, pack_key);
  if (!index) return std::unexpected(std::move(index.error()));
  return std::make_shared<const UiPack>(
      UiPack{std::move(bytes), nullptr, std::move(index->entries), std::move(index->keys)});
}

std::expected<std::shared_ptr<const UiPack>, UiPackRefusal> parse_ui_pack(
    platform::File file, std::span<const std::uint8_t, common::kPackKeySize> pack_key) {
  const auto size = file.size();
  if (!size) return std::unexpected(refused(size.error().message));
  auto source = std::make_shared<const PackFile>(std::move(file), *size);
  const ReadAt read_at = [&source](std::uint64_t at, std::span<std::uint8_t> out) { return source->read(at, out); };
  auto index = read_index(*size, read_at, pack_key);
  if (!index) return std::unexpected(std::move(index.error()));
  return std::make_shared<const UiPack>(
      UiPack{{}, std::move(source), std::move(index->entries), std::move(index->keys)});
}

std::optional<std::string> read_pack_asset(const UiPack& pack, std::string_view name) {
  const common::PackId id = common::pack_name_id(pack.keys, name);
  // The sealer sorts the index; an unsorted one may miss entries, and that
  // is the pack's fault, not worth a check per lookup.
  const auto found = std::lower_bound(pack.entries.begin(), pack.entries.end(), id,
                                      [](const UiPackEntry& entry, const common::PackId& wanted) {
                                        return entry.id < wanted;
                                      });
  if (found == pack.entries.end() || found->id != id) return std::nullopt;

  // The content and its tag in one read, into the room the answer keeps: an
  // asset costs one allocation of its size.
  const auto size = static_cast<std::size_t>(found->size);
  std::string out(size + common::kPackTagSize, '\0');
  const std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  const auto read = pack.file ? pack.file->read(found->offset, room) : read_from_bytes(pack.bytes, found->offset, room);
  if (!read || !common::pack_tags_equal(common::pack_entry_tag(pack.keys, id, room.first(size)), room.subspan(size))) {
    common::log_error(kPackTarget, "a sealed UI asset fails its tag (the pack has been changed); refusing it",
                      {{"asset", name}});
    return std::nullopt;
  }
  out.resize(size);
  common::apply_pack_keystream(pack.keys, id, room.first(size));
  return out;
}

common::PackKey build_pack_key() {
  // Read through volatile so that the compiler cannot fold the two parts
  // into the whole key at build time and leave that in the module's data.
  const volatile std::uint8_t* mask = kPackKeyMask.data();
  const volatile std::uint8_t* masked = kPackKeyMasked.data();
  common::PackKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(mask[i] ^ masked[i]);
  return key;
}

std::optional<std::string> open_ui_pack(const std::filesystem::path& ui_dir, std::string_view name) {
  return open_ui_pack(ui_dir, name, build_pack_key);
}

std::optional<std::string> open_ui_pack(const std::filesystem::path& ui_dir, std::string_view name,
                                        PackKeyMaker make_key) {
  const std::shared_ptr<const UiPack> pack = open_folder_pack(ui_dir, make_key);
  if (!pack) return std::nullopt;
  return read_pack_asset(*pack, name);
}

std::string SealedPackReader::entry_path(std::string_view name) const {
  return platform::path_to_utf8(ui_dir_ / platform::path_from_utf8(name));
}

std::expected<std::string, std::string> SealedPackReader::read_entry(std::string_view name) {
  auto bytes = open_ui_pack(ui_dir_, name, make_key_);
  if (!bytes) return std::unexpected(std::string("not found"));
  return std::move(*bytes);
}

}  // namespace host
