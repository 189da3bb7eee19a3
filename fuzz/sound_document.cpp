// Any text as a Sound file: read under the opener's limits, converted as an
// opened document, written and read again. The converter has no error path,
// so every object gives a Sound; writing that Sound and converting the text
// again gives the same text, byte for byte (what was set aside comes back
// and is set aside again). The written document also goes through the held
// document's state-mode conversion.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "fuzz/fuzz_input.h"

namespace {

const pellam::ParamNameIndex& name_index() {
  static const std::shared_ptr<const pellam::ParamNameIndex> index =
      pellam::param_name_index(pellam::param_table_view());
  return *index;
}

std::string name_of(const nlohmann::json& document) {
  const auto name = document.find("name");
  return name != document.end() && name->is_string() ? name->get<std::string>() : std::string();
}

// Converted as an opened file, written as a preset and turned into text.
std::string opened_and_written(const nlohmann::json& document) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  const pellam::SoundConversion opened =
      pellam::convert_doc_to_sound(document, name_of(document), view, name_index(), false, false);
  return pellam::write_sound_text(pellam::write_sound_document(opened.sound, view, false), view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = pellam::read_sound_text(fuzz::text_of(data, size));
  if (!read) {
    fuzz::require(!read.error().empty(), "a refusal carries a message");
    return 0;
  }
  // The opener refuses anything but an object before converting.
  if (!read->is_object()) return 0;
  const std::string first = opened_and_written(*read);

  // The written text may be longer than the opener's limit; it nests no
  // deeper than what was read.
  const auto again = common::parse_json(first);
  fuzz::require(again.has_value(), "a written Sound reads as JSON");
  const nlohmann::json written = common::node_to_json(*again);
  fuzz::require(written.is_object(), "a written Sound is an object");
  fuzz::require(opened_and_written(written) == first, "a written Sound converts and writes to the same text");

  const pellam::ParamTableView& view = pellam::param_table_view();
  const pellam::SoundConversion held = pellam::convert_doc_to_sound(written, name_of(written), view, name_index(), true, true);
  fuzz::require(held.sound.values.size() == view.len(), "a Sound holds a value for every row");
  return 0;
}
