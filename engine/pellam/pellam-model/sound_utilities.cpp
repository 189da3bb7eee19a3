/*
 * Reads the seed out of the document, falling back to a default instead of failing, and words the
 * refusal for a control without a Tip.
 */
#include "engine/pellam/pellam-model/sound_utilities.h"

#include <optional>

#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_record.h"

namespace pellam {

std::uint32_t read_seed(const WorkingDoc& doc) {
  const nlohmann::json* seed = doc_section(doc, "seed");
  const std::optional<std::int64_t> whole = seed ? json_whole_number(*seed) : std::nullopt;
  // The range is tested in 64 bits, since narrowing first could wrap an oversized seed into range.
  if (!whole || *whole < 0 || *whole > static_cast<std::int64_t>(kMaxSoundSeed)) return kDefaultSoundSeed;
  return static_cast<std::uint32_t>(*whole);
}

CommandError tip_not_found_error(std::string_view key, bool layered) {
  return not_found_error(control_label_with_value(key, layered) + " has no Tip");
}

}  // namespace pellam
