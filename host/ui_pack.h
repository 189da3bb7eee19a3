#pragma once
// The sealed UI pack: the editor's files and the presets document, read
// only from "ui.pak" in the UI folder. A pack is opened once per folder and
// process, proven whole by its index tag, and then hands out each entry's
// deciphered bytes after checking that entry's own tag. A missing, damaged
// or foreign pack leaves the folder without assets for the life of the
// process; callers show their own fallbacks.
//
// The seal guards against casual change of the shipped files, not against a
// determined reader: the key is in the module.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/poison_mutex.h"
#include "common/ui_pack_format.h"
#include "host/presets_file.h"
#include "platform/platform.h"

namespace host {

inline constexpr std::string_view kPackTarget = "trelk_plugin_host::pak";
inline constexpr std::string_view kPackFileName = "ui.pak";

struct UiPackEntry {
  common::PackId id{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The largest "ui.pak" a folder may hold. The editor's files and presets
// take well under a megabyte; a file past this is no pack a build sealed,
// and it is refused by its size before a byte of it is read.
inline constexpr std::uint64_t kMaxPackBytes = 64 * 1024 * 1024;

// An opened pack's file, read as its entries are asked for. It stays open,
// so a pack put in its place on disk, a new file under the same name, leaves
// this one as it was opened; a change written into this very file makes the
// changed entries fail their tags.
class PackFile {
 public:
  PackFile(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  // The length the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // Exactly out.size() bytes from `offset`, or why not.
  std::expected<void, std::string> read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  // One read position per file: a read seeks and reads under the lock.
  mutable common::PoisonMutex<platform::File> file_;
  std::uint64_t size_ = 0;
};

// An opened pack; immutable once built, shared by every instance.
struct UiPack {
  // The whole file, for a pack given as bytes; empty for one read from its
  // file, which holds only its index in memory.
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const PackFile> file;  // none for a pack given as bytes
  std::vector<UiPackEntry> entries;      // file order, as sealed (by id)
  common::PackKeys keys;                 // cipher, tag and name contexts
};

// Why a pack was refused: a short reason, or none when the index tag did
// not match (another build's key, or a changed header or index byte).
struct UiPackRefusal {
  std::optional<std::string> reason;
};

// "ui.pak is {size} bytes, over the limit of {kMaxPackBytes} bytes".
std::string pack_too_big_reason(std::uint64_t size);

std::expected<std::shared_ptr<const UiPack>, UiPackRefusal> parse_ui_pack(
    std::vector<std::uint8_t> bytes, std::span<const std::uint8_t, common::kPackKeySize> pack_key);
// The same for an open file, of which only the header and the index are
// read; a failed read's reason is the file system's text.
std::expected<std::shared_ptr<const UiPack>, UiPackRefusal> parse_ui_pack(
    platform::File file, std::span<const std::uint8_t, common::kPackKeySize> pack_key);

// The entry's deciphered bytes; none when the pack holds no such name or
// the entry fails its tag or cannot be read (logged, every time it is asked
// for).
std::optional<std::string> read_pack_asset(const UiPack& pack, std::string_view name);

// Where the pack key comes from when a folder's pack is first opened.
using PackKeyMaker = common::PackKey (*)();

// The build's own key, put together from its two parts at each call.
common::PackKey build_pack_key();

// The asset `name` (exact UTF-8 bytes, forward slashes, case counts) of the
// folder's pack, or none. The first call for a folder opens its pack and
// logs the outcome; later calls use what that open found.
std::optional<std::string> open_ui_pack(const std::filesystem::path& ui_dir, std::string_view name);
// The same with another key, for packs that tests seal themselves: the
// cache is the process's one, so each test uses a folder of its own.
std::optional<std::string> open_ui_pack(const std::filesystem::path& ui_dir, std::string_view name,
                                        PackKeyMaker make_key);

// The presets loader's view of a folder's pack.
class SealedPackReader final : public UiPackReader {
 public:
  explicit SealedPackReader(std::filesystem::path ui_dir, PackKeyMaker make_key = build_pack_key)
      : ui_dir_(std::move(ui_dir)), make_key_(make_key) {}
  std::string entry_path(std::string_view name) const override;
  std::expected<std::string, std::string> read_entry(std::string_view name) override;

 private:
  std::filesystem::path ui_dir_;
  PackKeyMaker make_key_;
};

// load_presets for the sealed pack in `ui_dir`, whose presets are read and
// parsed once per process and folder (the pack is opened once per folder
// already, so a second read could find nothing new); an unusable pack still
// gives each caller its own built-in list and logs its warning at every load.
std::vector<Preset> load_folder_presets(const ProductDescriptor& descriptor, const std::filesystem::path& ui_dir,
                                        PackKeyMaker make_key = build_pack_key);

}  // namespace host
