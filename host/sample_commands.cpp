/*
 * Answers sample requests by reading loosely typed JSON params, working on the open library under
 * its lock, and returning a reply or an error. Search, tag and kit requests keep the lock from
 * start to finish, any save included. Requests that need audio go in stages: look the file up
 * under the lock, release it, read and convert, take the lock again to record the facts, and only
 * then hand the buffer to the bank. A failed save does not fail a request; it is noted in the
 * reply beside the result.
 */
#include "host/sample_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "host/json_fields.h"
#include "host/sample_library.h"
#include "sample-library/audition.h"
#include "sample-library/search.h"

namespace host {
namespace {

using sample_library::Library;

constexpr std::string_view kOpExpected = "op: expected create, rename, delete, slot or tag";
constexpr std::string_view kKitSlotExpected = "slot: expected a slot number";
constexpr std::string_view kKitRefused = "the kit, the slot or the sample is not there";
constexpr std::string_view kTagExpected = "tag: expected a string";
constexpr std::string_view kSampleIdExpected = "id: expected a sample id";
constexpr std::string_view kVoiceExpected = "slot: expected a voice number";
constexpr std::string_view kKitIdExpected = "id: expected a kit id";
constexpr std::string_view kNoSuchKit = "no such kit";

constexpr std::uint64_t kDefaultKitSlots = 12;
// Both the default and the ceiling of a search page: a "limit" of 500 gives at most 200 rows, one
// of 10 gives at most 10.
constexpr std::uint64_t kMaxSearchRows = 200;
constexpr std::uint64_t kDefaultRate = 40000;
constexpr std::uint64_t kMinRate = 8000;
constexpr std::uint64_t kMaxRate = 192000;

// The param's text; none when it is absent or not a JSON string.
std::optional<std::string> samples_string(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json& value = json_member(params, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Makes a missing param, one of another type and an empty string look the same, so it suits only
// params where the caller need not tell these apart.
std::string samples_string_or_empty(const nlohmann::json& params, std::string_view key) {
  return samples_string(params, key).value_or(std::string());
}

// Only JSON true and false count; "false" as a string is absent.
bool samples_boolean(const nlohmann::json& params, std::string_view key, bool fallback) {
  const nlohmann::json& value = json_member(params, key);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

std::optional<std::uint64_t> samples_whole(const nlohmann::json& params, std::string_view key) {
  return non_negative_integer(json_member(params, key));
}

std::uint32_t samples_rate(const nlohmann::json& params) {
  const std::uint64_t rate = samples_whole(params, "rate").value_or(kDefaultRate);
  // Clamped while still 64 bits wide, so the narrowing cast cannot wrap: 4000 becomes 8000, 500000
  // becomes 192000, and an absent rate stays at 40000.
  return static_cast<std::uint32_t>(std::clamp(rate, kMinRate, kMaxRate));
}

std::unexpected<CommandError> samples_error(std::string_view message) {
  return std::unexpected(json_error_invalid(message));
}

std::unexpected<CommandError> no_folder_open() { return samples_error(kNoSamplesFolderMessage); }

std::int64_t peak_percent(float peak) {
  // A NaN peak carries no level: it is written as silence.
  const double level = std::isnan(peak) ? 0.0 : std::min(1.0, std::max(0.0, static_cast<double>(peak)));
  // The level lies in 0 to 1 by now, so the result is a whole number from 0 to 100: a peak of
  // 0.256 gives 26, 1.7 gives 100 and -0.2 gives 0.
  return static_cast<std::int64_t>(std::round(level * 100.0));
}

// Rounds to whole milliseconds, so 1.23456 goes through 1234.56 and 1235 to 1.235. Infinity and
// NaN have no JSON number and become null.
nlohmann::json rounded_secs(double secs) {
  if (!std::isfinite(secs)) return nullptr;
  // A stored duration so large that its milliseconds overflow has no
  // fraction left to round.
  const double millis = secs * 1000.0;
  if (!std::isfinite(millis)) return secs;
  return std::round(millis) / 1000.0;
}

nlohmann::json kit_reply(const Library& library) { return nlohmann::json{{"kits", kits_json(library)}}; }

// The kit operations the library answers with whether it did them.
std::optional<bool> edit_kit(Library& library, std::string_view op, const std::string& id, const std::string& name,
                             const nlohmann::json& params, std::optional<CommandError>& error) {
  // Three outcomes leave this function: true for done, false for refused by the library, and none
  // for a request that could not be understood. Whenever it returns none it must have set `error`,
  // because the caller dereferences it unchecked.
  if (op == "rename") return library.rename_kit(id, name);
  if (op == "delete") return library.delete_kit(id);
  if (op == "tag") {
    return library.kit_tag(id, samples_string_or_empty(params, "tag"), samples_boolean(params, "on", true));
  }
  if (op == "slot") {
    const auto slot = samples_whole(params, "slot");
    if (!slot) {
      error = json_error_invalid(kKitSlotExpected);
      return std::nullopt;
    }
    const auto sample = samples_string(params, "sample");
    // An absent "sample" and one that is not a string both reach the library as none. The view
    // points into the local `sample`, which outlives the call.
    return library.set_kit_slot(id, *slot,
                                sample ? std::optional<std::string_view>(*sample) : std::optional<std::string_view>());
  }
  error = json_error_invalid("op: unknown kit operation " + std::string(op));
  return std::nullopt;
}

}  // namespace

// Tags, own tags and kits are looked up by the entry's id rather than read from the entry, so
// `library` must be the one that holds it, with its lock held when it is shared.
nlohmann::json entry_json(const Library& library, const sample_library::Entry& entry) {
  nlohmann::json peaks = nlohmann::json::array();
  for (const float peak : entry.peaks) peaks.push_back(peak_percent(peak));
  return nlohmann::json{
      {"id", entry.id},
      {"name", entry.name},
      {"folder", entry.folder},
      {"secs", rounded_secs(entry.secs)},
      {"rate", entry.rate},
      {"ch", entry.channels},
      {"bits", entry.bits},
      {"peaks", std::move(peaks)},
      {"tags", library.tags_of(entry.id)},
      {"own", library.own_tags(entry.id)},
      {"kits", library.kits_using(entry.id)},
  };
}

// "slots" and "names" run in parallel, one element per kit slot. A slot whose sample has no entry
// in the library keeps its id and counts as filled but has a null name: slots a, empty, b with b
// missing give ["a", null, "b"], two names of null after a's, and "filled" 2.
nlohmann::json kit_json(const Library& library, const sample_library::Kit& kit) {
  nlohmann::json slots = nlohmann::json::array();
  nlohmann::json names = nlohmann::json::array();
  std::uint64_t filled = 0;
  for (const auto& slot : kit.slots) {
    if (!slot) {
      slots.push_back(nullptr);
      names.push_back(nullptr);
      continue;
    }
    ++filled;
    slots.push_back(*slot);
    const sample_library::Entry* entry = library.entry(*slot);
    names.push_back(entry != nullptr ? nlohmann::json(entry->name) : nlohmann::json(nullptr));
  }
  return nlohmann::json{
      {"id", kit.id},
      {"name", kit.name},
      {"tags", kit.tags},
      {"slots", std::move(slots)},
      {"filled", filled},
      {"names", std::move(names)},
  };
}

nlohmann::json kits_json(const Library& library) {
  nlohmann::json kits = nlohmann::json::array();
  for (const auto& kit : library.kits) kits.push_back(kit_json(library, kit));
  return kits;
}

nlohmann::json tag_counts_json(const Library& library) {
  nlohmann::json counts = nlohmann::json::array();
  for (const auto& [tag, count] : library.tag_counts()) counts.push_back(nlohmann::json::array({tag, count}));
  return counts;
}

std::vector<std::string> sample_ids_param(const nlohmann::json& params) {
  std::vector<std::string> ids;
  const nlohmann::json& many = json_member(params, "ids");
  // An array wins even when it is empty, so {"ids": [], "id": "a"} selects nothing. Elements that
  // are not strings are dropped and duplicates stay: ["a", 7, "a"] gives a twice.
  if (many.is_array()) {
    for (const auto& id : many) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
    return ids;
  }
  if (auto one = samples_string(params, "id")) ids.push_back(std::move(*one));
  return ids;
}

SamplesAnswer handle_samples_kit(SampleLibrary& samples, const nlohmann::json& params) {
  auto guard = samples.library().lock();
  if (!guard->has_value()) return no_folder_open();
  // A reference into the guarded value, valid only while `guard` lives; the edit, the reply and
  // the save below all happen before it is released.
  Library& library = **guard;

  const auto op = samples_string(params, "op");
  if (!op) return samples_error(kOpExpected);
  const std::string id = samples_string_or_empty(params, "id");
  const std::string name = samples_string_or_empty(params, "name");

  // Creation is handled apart from the other operations because the library answers it with the
  // new kit's id, not with a yes or no.
  if (*op == "create") {
    const std::uint64_t slots = samples_whole(params, "slots").value_or(kDefaultKitSlots);
    std::string created = library.create_kit(name, slots);
    nlohmann::json reply = kit_reply(library);
    reply["id"] = std::move(created);
    note_save_result(reply, library.save());
    return reply;
  }

  std::optional<CommandError> error;
  const auto done = edit_kit(library, *op, id, name, params, error);
  // None means the request itself was malformed and carries its own message; false means the
  // library refused the edit. Both return before the save.
  if (!done) return std::unexpected(std::move(*error));
  if (!*done) return samples_error(kKitRefused);
  nlohmann::json reply = kit_reply(library);
  note_save_result(reply, library.save());
  return reply;
}

SamplesAnswer handle_samples_tag(SampleLibrary& samples, const nlohmann::json& params) {
  auto guard = samples.library().lock();
  if (!guard->has_value()) return no_folder_open();
  Library& library = **guard;

  const auto tag = samples_string(params, "tag");
  if (!tag) return samples_error(kTagExpected);
  const bool on = samples_boolean(params, "on", true);
  const std::vector<std::string> ids = sample_ids_param(params);

  const std::uint64_t changed = on ? library.add_tag(ids, *tag) : library.remove_tag(ids, *tag);
  // Saved even when `changed` is 0. The result is kept until the reply it may have to be noted in
  // exists.
  const auto saved = library.save();

  nlohmann::json rows = nlohmann::json::array();
  // Built after the edit, so the rows show the new tags. Ids without an entry are skipped, and an
  // id given twice yields two rows.
  for (const auto& id : ids) {
    if (const sample_library::Entry* entry = library.entry(id)) rows.push_back(entry_json(library, *entry));
  }
  nlohmann::json reply{{"changed", changed}, {"rows", std::move(rows)}, {"tags", tag_counts_json(library)}};
  note_save_result(reply, saved);
  return reply;
}

SamplesAnswer handle_samples_search(SampleLibrary& samples, const nlohmann::json& params) {
  auto guard = samples.library().lock();
  if (!guard->has_value()) return no_folder_open();
  const Library& library = **guard;

  const std::string query = samples_string_or_empty(params, "q");
  const std::uint64_t limit = std::min(samples_whole(params, "limit").value_or(kMaxSearchRows), kMaxSearchRows);
  const std::uint64_t offset = samples_whole(params, "offset").value_or(0);

  // The matches are pointers to the library's entries, so the rows must be built before the lock
  // goes.
  const std::vector<const sample_library::Entry*> matches = sample_library::search_library(library, query);
  nlohmann::json rows = nlohmann::json::array();
  // With 260 matches, an offset of 250 gives the last 10 rows; an offset of 260 or more gives
  // none, while "total" still says 260.
  for (std::uint64_t at = offset; at < matches.size() && rows.size() < limit; ++at) {
    rows.push_back(entry_json(library, *matches[at]));
  }
  return nlohmann::json{{"total", matches.size()}, {"offset", offset}, {"rows", std::move(rows)}};
}

namespace {

// A sample's file found under the library lock, to be read after it.
using FoundSample = std::expected<sample_library::SampleFile, std::string>;

// Keeps the file with what was read from it, since recording the facts needs both once the lock is
// taken again.
struct ReadSample {
  sample_library::SampleFile sample;
  sample_library::LoadedAudition loaded;
};

// Reads and converts without the library lock: a long file (or a forged
// rate that makes the whole file the first minute) must not keep the
// instance's other library requests waiting.
std::expected<ReadSample, CommandError> read_found(FoundSample found, std::uint32_t rate) {
  if (!found) return samples_error(found.error());
  auto loaded = sample_library::load_audition(*found, rate);
  if (!loaded) return samples_error(loaded.error());
  return ReadSample{std::move(*found), std::move(*loaded)};
}

// Gives the facts of the recordings read to their entries and saves the
// library when any changed; a failed save is named in `reply`.
void record_facts(SampleLibrary& samples, const std::vector<const ReadSample*>& read, nlohmann::json& reply) {
  auto guard = samples.library().lock();
  // The lock was free during the read, so the open library may have been replaced meanwhile. With
  // none open the facts are dropped without an error, as the audio itself was read.
  if (!guard->has_value()) return;
  Library& library = **guard;
  bool changed = false;
  for (const ReadSample* one : read) {
    // The call stands left of the || on purpose: the other way round, the first change would
    // short-circuit it and the remaining recordings would never be recorded.
    changed = library.record_facts(one->sample, one->loaded.file_bytes, one->loaded.facts) || changed;
  }
  if (changed) note_save_result(reply, library.save());
}

// Moves the samples out instead of copying them, so call it once per recording and after its other
// uses.
sample_library::SharedBuffer shared_buffer(ReadSample& read) {
  return std::make_shared<const sample_library::AuditionBuffer>(std::move(read.loaded.buffer));
}

// Finds the sample under the library lock; no open library answers the
// usual error.
std::expected<FoundSample, CommandError> find_under_lock(SampleLibrary& samples, std::string_view id) {
  auto guard = samples.library().lock();
  if (!guard->has_value()) return no_folder_open();
  // Two layers of failure: the outer error means no library is open, the inner one that this
  // sample's lookup failed, which read_found later turns into the command's error.
  return (*guard)->sample_file(id);
}

}  // namespace

std::expected<sample_library::SharedBuffer, CommandError> load_audition_buffer(const Library& library,
                                                                               std::string_view id,
                                                                               std::uint32_t rate) {
  // Reads with the caller's library in hand, so a caller that locked it holds the lock for the
  // whole read. No facts are recorded here.
  auto read = read_found(library.sample_file(id), rate);
  if (!read) return std::unexpected(std::move(read.error()));
  return shared_buffer(*read);
}

SamplesAnswer handle_samples_audition(SampleLibrary& samples, const nlohmann::json& params) {
  const auto id = samples_string(params, "id");
  if (!id) return samples_error(kSampleIdExpected);

  auto found = find_under_lock(samples, *id);
  if (!found) return std::unexpected(std::move(found.error()));
  auto read = read_found(std::move(*found), samples_rate(params));
  if (!read) return std::unexpected(std::move(read.error()));
  nlohmann::json reply{{"ok", true}};
  record_facts(samples, {&*read}, reply);
  // The bank has locks of its own; it is never changed under the library's.
  samples.bank()->set_audition(shared_buffer(*read));
  return reply;
}

SamplesAnswer handle_samples_slot(SampleLibrary& samples, const nlohmann::json& params) {
  // A slot past the largest kit would only lengthen the bank's row with
  // empty slots no voice reads, at the caller's choice of size.
  const auto slot = samples_whole(params, "slot");
  if (!slot || *slot >= sample_library::kMaxKitSlots) return samples_error(kVoiceExpected);

  const auto sample = samples_string(params, "sample");
  sample_library::SharedBuffer buffer;
  nlohmann::json notes = nlohmann::json::object();
  // Without a "sample" string the buffer stays null and the slot is set to empty, which needs no
  // open library. A failed lookup or read returns before the bank is changed, leaving the slot as
  // it was.
  if (sample) {
    auto found = find_under_lock(samples, *sample);
    if (!found) return std::unexpected(std::move(found.error()));
    auto read = read_found(std::move(*found), samples_rate(params));
    if (!read) return std::unexpected(std::move(read.error()));
    record_facts(samples, {&*read}, notes);
    buffer = shared_buffer(*read);
  }
  samples.bank()->set_slot(*slot, std::move(buffer));
  nlohmann::json reply{{"bank", samples.bank()->slots_counter()}};
  reply.update(notes);
  return reply;
}

SamplesAnswer handle_samples_load_kit(SampleLibrary& samples, const nlohmann::json& params) {
  // The outer optional is empty for an empty kit slot; the inner value holds the file or the
  // lookup's error. Empty slots keep their place so that positions still match the kit's.
  std::vector<std::optional<FoundSample>> found;
  std::string kit_name;
  std::uint32_t rate = 0;
  {
    auto guard = samples.library().lock();
    if (!guard->has_value()) return no_folder_open();
    const Library& library = **guard;

    const auto id = samples_string(params, "id");
    if (!id) return samples_error(kKitIdExpected);
    const sample_library::Kit* kit = library.kit(*id);
    if (kit == nullptr) return samples_error(kNoSuchKit);
    rate = samples_rate(params);

    // Only the lookups happen here; an id the library cannot read answers
    // its error in slot order, among the read errors below.
    found.reserve(kit->slots.size());
    for (const auto& slot : kit->slots) {
      if (!slot) {
        found.emplace_back();
      } else {
        found.emplace_back(library.sample_file(*slot));
      }
    }
    // Copied because `kit` points into the library and must not be used after this block releases
    // the lock.
    kit_name = kit->name;
  }

  std::vector<std::optional<ReadSample>> read;
  read.reserve(found.size());
  for (auto& slot : found) {
    if (!slot) {
      read.emplace_back();
      continue;
    }
    auto one = read_found(std::move(*slot), rate);
    // What was read so far goes with `read`; the bank is not touched.
    if (!one) return std::unexpected(std::move(one.error()));
    read.emplace_back(std::move(*one));
  }

  // Points into `read`, which must not grow or shrink from here until the facts are recorded.
  std::vector<const ReadSample*> filled;
  for (const auto& slot : read) {
    if (slot) filled.push_back(&*slot);
  }
  nlohmann::json notes = nlohmann::json::object();
  record_facts(samples, filled, notes);

  std::vector<sample_library::SharedBuffer> row;
  row.reserve(read.size());
  // Has the kit's full length: a, empty, b gives a row of three with a null in the middle, while
  // "loaded" is 2.
  for (auto& slot : read) row.push_back(slot ? shared_buffer(*slot) : sample_library::SharedBuffer());
  const std::uint64_t loaded = filled.size();
  // The row goes in with one call, after all reads have succeeded, so a kit with one unreadable
  // sample leaves the previous row in place.
  samples.bank()->set_slots(std::move(row));
  nlohmann::json reply{{"kit", std::move(kit_name)}, {"loaded", loaded}, {"bank", samples.bank()->slots_counter()}};
  reply.update(notes);
  return reply;
}

}  // namespace host
