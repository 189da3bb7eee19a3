// Any text as a Sound file, through the opener that preset.load uses: the
// size limits, the header, the kind and the schema. A refusal is one
// sentence beginning "Not opened: ". An opened Sound is written and
// converted again, which gives the same text, byte for byte (what was set
// aside comes back and is set aside again). The written document also goes
// through the held document's state-mode conversion.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_set.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_sound_document {

namespace {

const pellam::ParamNameIndex& name_index() {
  static const std::shared_ptr<const pellam::ParamNameIndex> index =
      pellam::param_name_index(pellam::param_table_view());
  return *index;
}

std::string written_text(const pellam::Sound& sound) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  return pellam::write_sound_text(pellam::write_sound_document(sound, view, false), view);
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  const std::string_view text = fuzz::text_of(data, size);
  const pellam::Opened opened = pellam::open_sound_text(text, view, pellam::kCurrentSoundSchema, {});
  if (!opened) {
    fuzz::require(opened.error().starts_with("Not opened: ") && opened.error().size() > 12,
                  "a refusal is one sentence with its reason");
    fuzz::require(size <= pellam::kSoundTextLimit || opened.error().starts_with("Not opened: this file is "),
                  "a text over the limit is refused for its size, before parsing");
    return 0;
  }
  fuzz::require(size <= pellam::kSoundMaxBytes, "an opened Sound file is at most 256 KB");
  const std::string first = written_text(opened->sound);

  // The written text may be longer than the opener's limits (every row is
  // written); it nests no deeper than what was read.
  const auto again = common::parse_json(first);
  fuzz::require(again.has_value(), "a written Sound reads as JSON");
  const nlohmann::json written = common::node_to_json(*again);
  fuzz::require(pellam::read_sound_header(written).has_value(), "a written Sound has a Sound's header");
  fuzz::require(written_text(pellam::sound_from_document(written, view).sound) == first,
                "a written Sound converts and writes to the same text");

  const auto name = written.find("name");
  const std::string held_name = name != written.end() && name->is_string() ? name->get<std::string>() : "";
  const pellam::SoundConversion held = pellam::convert_doc_to_sound(written, held_name, view, name_index(), true, true);
  fuzz::require(held.sound.values.size() == view.len(), "a Sound holds a value for every row");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sound_document", test_one_input, nullptr});

}  // namespace fuzz_sound_document
