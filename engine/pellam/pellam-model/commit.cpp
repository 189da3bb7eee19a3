#include "engine/pellam/pellam-model/commit.h"

#include <utility>

#include "engine/pellam/pellam-model/change_record.h"

namespace pellam {

CommandResult<nlohmann::json> commit_sound_edit(const WorkingDoc& doc, nlohmann::json extra, const SoundEdit& edit) {
  // WorkingDoc holds its sections by value: the copy shares nothing the
  // edit could reach back through.
  WorkingDoc copy = doc;
  if (auto done = edit(copy); !done) return std::unexpected(std::move(done.error()));
  nlohmann::json record = doc_delta(doc, copy, true);
  if (extra.is_object()) {
    for (auto& [name, value] : extra.items()) record[name] = std::move(value);
  }
  return record;
}

}  // namespace pellam
