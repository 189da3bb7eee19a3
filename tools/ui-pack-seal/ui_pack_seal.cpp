#include "tools/ui-pack-seal/ui_pack_seal.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/platform.h"

namespace ui_pack_seal {

namespace {

struct Sealed {
  common::PackId id{};
  const PackFile* file = nullptr;
};

std::expected<std::string, std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + platform::path_to_utf8(path));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + platform::path_to_utf8(path));
  return bytes;
}

// The relative path's parts joined with forward slashes, as the module
// asks for them on every system.
std::string entry_name(const std::filesystem::path& relative) {
  std::string name;
  for (const auto& part : relative) {
    if (!name.empty()) name += '/';
    name += platform::path_to_utf8(part);
  }
  return name;
}

std::span<std::uint8_t> writable(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  return std::span(bytes.data() + at, size);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> seal_pack(
    const std::vector<PackFile>& files, std::span<const std::uint8_t, common::kPackKeySize> key,
    const common::PackSalt& salt) {
  using namespace common;
  const PackKeys keys = derive_pack_keys(key, salt);
  std::vector<Sealed> sealed;
  for (const PackFile& file : files) {
    if (file.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(file.name + ": 4 GiB or more, more than a pack entry holds");
    }
    sealed.push_back({pack_name_id(keys, file.name), &file});
  }
  std::sort(sealed.begin(), sealed.end(), [](const Sealed& a, const Sealed& b) { return a.id < b.id; });
  for (std::size_t i = 1; i < sealed.size(); ++i) {
    if (sealed[i].id == sealed[i - 1].id) {
      return std::unexpected(sealed[i - 1].file->name + " and " + sealed[i].file->name + " share an id");
    }
  }

  const std::size_t index_end = kPackHeaderSize + kPackRecordSize * sealed.size();
  std::vector<std::uint8_t> pack(index_end + kPackTagSize);
  std::copy(kPackMagic.begin(), kPackMagic.end(), pack.begin());
  std::copy(salt.begin(), salt.end(), pack.begin() + kPackMagic.size());
  store_le32(pack.data() + kPackMagic.size() + kPackSaltSize, static_cast<std::uint32_t>(sealed.size()));
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    const std::string& content = sealed[i].file->bytes;
    const std::size_t offset = pack.size();
    std::uint8_t* record = pack.data() + kPackHeaderSize + kPackRecordSize * i;
    std::copy(sealed[i].id.begin(), sealed[i].id.end(), record);
    store_le64(record + 16, offset);
    store_le32(record + 24, static_cast<std::uint32_t>(content.size()));
    pack.insert(pack.end(), content.begin(), content.end());
    apply_pack_keystream(keys, sealed[i].id, writable(pack, offset, content.size()));
    const PackTag tag = pack_entry_tag(keys, sealed[i].id, writable(pack, offset, content.size()));
    pack.insert(pack.end(), tag.begin(), tag.end());
  }
  const PackTag index_tag = pack_index_tag(keys, std::span(pack.data(), index_end));
  std::copy(index_tag.begin(), index_tag.end(), pack.begin() + static_cast<std::ptrdiff_t>(index_end));
  return pack;
}

common::PackSalt random_salt() {
  common::PackSalt salt{};
  platform::random_bytes(salt);
  return salt;
}

std::expected<std::vector<PackFile>, std::string> read_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error), end;
  if (error) return std::unexpected(platform::path_to_utf8(folder) + ": " + error.message());
  std::vector<PackFile> files;
  for (; it != end; it.increment(error)) {
    if (error) return std::unexpected(platform::path_to_utf8(folder) + ": " + error.message());
    if (!it->is_regular_file(error)) continue;
    auto bytes = read_bytes(it->path());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    files.push_back({entry_name(it->path().lexically_relative(folder)), std::move(*bytes)});
  }
  if (error) return std::unexpected(platform::path_to_utf8(folder) + ": " + error.message());
  return files;
}

std::expected<common::PackKey, std::string> read_key_file(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() != common::kPackKeySize) {
    return std::unexpected(platform::path_to_utf8(path) + ": a pack key is exactly 32 bytes");
  }
  common::PackKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  std::fill(bytes->begin(), bytes->end(), '\0');
  return key;
}

std::expected<void, std::string> seal_folder(const std::filesystem::path& folder, const std::filesystem::path& pack,
                                             std::span<const std::uint8_t, common::kPackKeySize> key) {
  auto files = read_folder(folder);
  if (!files) return std::unexpected(std::move(files.error()));
  auto sealed = seal_pack(*files, key, random_salt());
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  // A reader never sees half a pack: it is written beside and moved over.
  std::filesystem::path partial = pack;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(sealed->data()), static_cast<std::streamsize>(sealed->size()));
    if (!out.flush()) return std::unexpected("cannot write " + platform::path_to_utf8(partial));
  }
  std::error_code error;
  std::filesystem::rename(partial, pack, error);
  if (error) return std::unexpected(platform::path_to_utf8(pack) + ": " + error.message());
  return {};
}

}  // namespace ui_pack_seal
