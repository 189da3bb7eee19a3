// The user's patch store on any file: the input is laid down as one saved
// patch and as the favourites list of a product in a folder of the run's
// own, then listed, read and written back. The list and the reader must
// agree on the file; a patch that reads must save (unless it outgrows a
// patch file) and read back, a second save changing nothing; the
// favourites read must save and read back as the list the save answered.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "host/patch_store.h"

namespace fuzz_patch_store {

namespace {

using nlohmann::json;

constexpr const char* kProduct = "plinthwork-norb44";

const fuzz::ScratchFolder& store_folder() {
  static const fuzz::ScratchFolder folder("patch_store");
  return folder;
}

// Saves the document and reads it back by the name the save answered; none
// when the save refused it for its size alone.
std::optional<json> saved_and_read(const host::PatchStore& store, const json& document) {
  const host::PatchAnswer written = store.write(document, true);
  if (!written) {
    fuzz::require(written.error() == "the patch is larger than a patch file can be", "a read patch saves");
    return std::nullopt;
  }
  const host::PatchAnswer again = store.read(written->at("name").get<std::string>());
  fuzz::require(again.has_value(), "a saved patch reads back");
  return *again;
}

void check_patches(const host::PatchStore& store) {
  const json listed = store.list();
  const std::size_t patches = listed.at("patches").size();
  fuzz::require(patches + listed.at("skipped").size() == 1, "the one patch file is listed or skipped");
  const host::PatchAnswer read = store.read("fuzz");
  if (!read) fuzz::require(!read.error().empty(), "a refused patch says why");
  fuzz::require(read.has_value() == (patches == 1), "a patch reads when the list takes it");
  if (!read) return;
  const std::optional<json> first = saved_and_read(store, *read);
  if (!first) return;
  const std::optional<json> second = saved_and_read(store, *first);
  fuzz::require(second.has_value() && *second == *first, "saving a saved patch again changes nothing");
}

void check_favourites(const host::PatchStore& store) {
  const json keys = store.favourites().at("keys");
  fuzz::require(keys.is_array(), "the favourites are a list");
  // The reader drops every key a save would refuse, so the list the editor
  // sends back always saves: no refusal of it is ever acceptable.
  const host::PatchAnswer saved = store.set_favourites(keys.get_ref<const json::array_t&>());
  fuzz::require(saved.has_value(), "a read list of favourites saves");
  if (!saved) return;
  fuzz::require(saved->at("keys").size() <= 5000, "at most 5000 favourites are kept");
  fuzz::require(store.favourites() == *saved, "saved favourites read back as the save answered");
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& base = store_folder().path();
  std::error_code error;
  std::filesystem::remove_all(base / kProduct, error);
  const auto store = host::PatchStore::open(base, kProduct);
  fuzz::require(store.has_value(), "the product's slug opens a store");
  const auto bytes = fuzz::text_of(data, size);
  store_folder().write(std::filesystem::path(kProduct) / "patches" / "fuzz.pwpatch.json", bytes);
  store_folder().write(std::filesystem::path(kProduct) / "favourites.json", bytes);
  check_patches(*store);
  check_favourites(*store);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"patch_store", test_one_input, nullptr});

}  // namespace fuzz_patch_store
