// The sealed UI pack reader. The input is read twice: as a pack file of its
// own, and as the files of a pack that the target seals (its lines taken in
// pairs, a name then its content) and then damages at one byte the input
// picks. A pack the reader takes must hold its entries inside the file; a
// pack sealed here must open and give every file back as it went in; one
// sealed with another key must be refused without a reason; and a damaged
// pack may lose entries but never hand out changed bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui_pack_format.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/ui_pack.h"
#include "tools/ui-pack-seal/ui_pack_seal.h"

namespace fuzz_ui_pack {

namespace {

constexpr std::size_t kMaxFiles = 8;

common::PackKey key_of(std::uint8_t first) {
  common::PackKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + 7 * i);
  return key;
}

const common::PackKey kKey = key_of(0x31);
const common::PackKey kOtherKey = key_of(0x32);
constexpr common::PackSalt kSalt{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void check_foreign(std::string_view text, const std::vector<ui_pack_seal::PackFile>& files) {
  const auto pack = host::parse_ui_pack(bytes_of(text), kKey);
  if (!pack) return;
  const std::vector<std::uint8_t>& bytes = (*pack)->bytes;
  for (const host::UiPackEntry& entry : (*pack)->entries) {
    fuzz::require(entry.offset >= common::kPackMinSize && entry.offset + entry.size + common::kPackTagSize <=
                                                               bytes.size(),
                  "a taken pack's entries lie inside the file");
  }
  for (const ui_pack_seal::PackFile& file : files) static_cast<void>(host::read_pack_asset(**pack, file.name));
}

void check_sealed(const std::vector<ui_pack_seal::PackFile>& files, std::size_t damage_at) {
  const auto sealed = ui_pack_seal::seal_pack(files, kKey, kSalt);
  if (!sealed) return;  // two names of one id
  const auto pack = host::parse_ui_pack(*sealed, kKey);
  fuzz::require(pack.has_value(), "a sealed pack opens");
  fuzz::require((*pack)->entries.size() == files.size(), "a sealed pack holds every file");
  for (const ui_pack_seal::PackFile& file : files) {
    const std::optional<std::string> read = host::read_pack_asset(**pack, file.name);
    fuzz::require(read && *read == file.bytes, "a sealed file reads back as it went in");
  }

  const auto foreign = host::parse_ui_pack(*sealed, kOtherKey);
  fuzz::require(!foreign && !foreign.error().reason, "a pack of another key is refused without a reason");

  std::vector<std::uint8_t> damaged = *sealed;
  damaged[damage_at % damaged.size()] ^= 0x5a;
  const auto opened = host::parse_ui_pack(std::move(damaged), kKey);
  if (!opened) return;
  for (const ui_pack_seal::PackFile& file : files) {
    const std::optional<std::string> read = host::read_pack_asset(**opened, file.name);
    fuzz::require(!read || *read == file.bytes, "a damaged pack never hands out changed bytes");
  }
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  std::string_view rest = text;
  std::vector<ui_pack_seal::PackFile> files;
  while (!rest.empty() && files.size() < kMaxFiles) {
    std::string name(fuzz::take_line(rest));
    std::string bytes(fuzz::take_line(rest));
    files.push_back({std::move(name), std::move(bytes)});
  }
  check_foreign(text, files);
  std::size_t damage_at = 0;
  for (const char c : text) damage_at = damage_at * 31 + static_cast<unsigned char>(c);
  check_sealed(files, damage_at);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"ui_pack", test_one_input, nullptr});

}  // namespace fuzz_ui_pack
