#pragma once
// The Norb44 voice's side of the material loader: assigning a dropped file
// to a target, publishing materials with their analysis for the voice,
// bringing a saved Sound's materials back, reporting what was found, and
// resolving the materials a Sound assigns into the voice's material slot.
// Everything here blocks its caller while the loader works or takes the
// cache's and load table's locks, so none of it runs on the audio thread:
// the voice takes its materials in records prepared off it.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-material/load_table.h"
#include "engine/pellam/pellam-material/loader.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"

namespace engine {

// ---- engine codes ---------------------------------------------------------------------

// A source's engine control position (Off, Analogue, Wavetable, Harmonic,
// Modal, Sample) as its row value (Off, Analogue, Wavetable, Sample,
// Harmonic, Modal): rounded half away from zero and clamped to 0..5 first.
float engine_choice_to_code(double position);

inline constexpr std::array<std::string_view, 6> kEngineCodeNames{"Off",    "Analogue", "Wavetable",
                                                                  "Sample", "Harmonic", "Modal"};

// ---- search folders -------------------------------------------------------------------

// The root of the sample library opened last, from its last.json, when that
// names an existing folder.
std::optional<std::filesystem::path> sample_library_root();
// The user's own Materials folder under HOME, when HOME is set.
std::optional<std::filesystem::path> user_materials_folder();
// Where a moved material is looked for, in order: the sample library root,
// then the Materials folder; each only when it is an existing folder.
std::vector<std::filesystem::path> material_search_roots();

// ---- generation and cache -------------------------------------------------------------

// Raised once for every material that arrives; the voice resolves its
// materials again when it sees the value change.
std::uint64_t material_generation();
void raise_material_generation();

// A published material: the shared Material (never copied; materials do not
// change once built), its hash, name and note, and its analysis.
struct CachedMaterial {
  pellam::MaterialRef material;
  pellam::MaterialHash hash;
  std::string name;
  std::string note;
  std::shared_ptr<const pellam::SoundAnalysis> analysis;
};
using CachedMaterialRef = std::shared_ptr<const CachedMaterial>;

struct MaterialHashLess {
  bool operator()(const pellam::MaterialHash& a, const pellam::MaterialHash& b) const { return a.bytes < b.bytes; }
};

// The published material of the hash, or null. Takes the cache's read lock;
// while that lock is poisoned (a writer failed inside it) the cache answers
// nothing, and readers go on to the load table.
CachedMaterialRef material_cache_get(const pellam::MaterialHash& hash);

// For the readers' tests: marks the cache's lock poisoned, as a writer that
// failed inside it would, or clears the mark again.
void set_material_cache_poisoned_for_test(bool poisoned);

// Puts the material with its analysis into the cache unless it is there
// already; analyses it first when the load table has no analysis for it.
// Nothing is published without an analysis, or while the cache's lock is
// poisoned.
void publish_material(const pellam::MaterialRef& material);

// ---- loader jobs ----------------------------------------------------------------------

inline constexpr std::chrono::seconds kMaterialJobTimeout{120};

inline constexpr std::string_view kJobCancelledText = "cancelled: nothing was kept";
inline constexpr std::string_view kJobTimedOutText = "the load took too long and was stopped";

// Submits to the process-wide loader and waits. A job still queued or
// running when the time-out passes is cancelled.
std::expected<pellam::MaterialRef, std::string> run_material_job(
    pellam::JobRequest request, std::chrono::nanoseconds timeout = kMaterialJobTimeout);

// The loader's analyser: the sound vector of a Recording, of a zone set's
// first Recording, or of a Table's first frame (with its partials read off
// the frame directly when the analysis finds none).
pellam::SoundAnalysis analyse_material(const pellam::Material& material);
// The harmonics of a frame's first (at most 2,048) samples taken as one
// period at 48 kHz, those above 0.0001 of the strongest, in order: what a
// Table's analysis holds when the sound vector tracks no partial.
std::vector<pellam::Partial> table_frame_partials(std::span<const float> frame);

// ---- assignment -----------------------------------------------------------------------

// How the path must be imported for the target, or the message that says
// why it cannot go there. `sound_params` is the Sound's parameter values
// (key to number); only a source slot's engine key is read.
std::expected<pellam::ImportAs, std::string> check_material_target(const nlohmann::json& sound_params,
                                                                   std::string_view target, std::string_view path);

struct AssignedMaterial {
  pellam::MaterialRef material;
  // The Sound document's "materials" entry: "id", "kind", "hash", "name", "path".
  nlohmann::ordered_json entry;
};

std::expected<AssignedMaterial, std::string> assign_material(
    const nlohmann::json& sound_params, std::string_view target, std::string_view path,
    std::chrono::nanoseconds timeout = kMaterialJobTimeout);

// ---- reload and status ----------------------------------------------------------------

struct MaterialStatus {
  struct Loaded {
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  struct Located {
    std::string path;  // empty when the load table recorded none
    friend bool operator==(const Located&, const Located&) = default;
  };
  struct Missing {
    std::string reason;
    friend bool operator==(const Missing&, const Missing&) = default;
  };

  std::variant<Loaded, Located, Missing> value;
  friend bool operator==(const MaterialStatus&, const MaterialStatus&) = default;
};

using MaterialStatusMap = std::map<pellam::MaterialHash, MaterialStatus, MaterialHashLess>;

// A copy of the process-wide registry; empty while its lock is poisoned.
MaterialStatusMap material_status_snapshot();

// One row of the editor's material list for a "materials" entry.
nlohmann::ordered_json material_status_row(const nlohmann::json& entry, const MaterialStatusMap& registry);

// Brings each material the Sound lists back into the load table and the
// cache, and records what was found. Blocks while the loader works.
void reload_sound_materials(const nlohmann::json& document,
                            std::chrono::nanoseconds job_timeout = kMaterialJobTimeout);

// One status row per entry of the Sound's "materials", in order.
nlohmann::ordered_json materials_status(const nlohmann::json& document);

// ---- material set-up ------------------------------------------------------------------

// Target key ("a.s2", "b.hm1.b", "conv1", ...) to the hash of the material
// the Sound assigns there.
using MaterialAssignments = std::map<std::string, pellam::MaterialHash, std::less<>>;

// The materials a Sound gives the voice, replaced whole each time the Sound
// or its materials change. Built off the audio thread; the voice only reads
// it and hands its shared parts on.
struct MaterialSlot {
  std::shared_ptr<const LayerMaterials> layer_a;
  std::shared_ptr<const LayerMaterials> layer_b;
  pellam::MaterialRef conv1;  // the convolution unit's impulse
  // material_generation() when the set-up began: a later value means a
  // material may have arrived since.
  std::uint64_t generation = 0;
  // The Sound assigns at least one target a material it lists with a valid
  // hash; only then is the set-up worth running again.
  bool assigned = false;

  // Both layers with two fresh records of their own and every material
  // absent; generation 0, nothing assigned.
  static MaterialSlot empty();
};

// The Sound's "assign" targets whose value names the "id" of a "materials"
// entry with a valid "hash" (a later entry of the same id wins). Targets
// are kept as written, whether or not the voice reads them.
MaterialAssignments material_assignments(const nlohmann::json& document);

// Layer `letter`'s ("a" or "b") materials: sources 1 to 3, spectra B 1 to 3
// and the noise, each resolved when the assignments hold its key.
std::shared_ptr<const LayerMaterials> layer_materials(const MaterialAssignments& assignments,
                                                      std::string_view letter);

// The material of the hash from the cache, else from the load table (which
// marks it just used), else none. Takes each one's read lock in turn.
pellam::MaterialRef resolve_material(const pellam::MaterialHash& hash);

// The Sound's materials for the voice; with no document, the empty slot.
// The generation is read before anything else, so a material that lands
// during the set-up shows as a newer generation afterwards.
MaterialSlot material_setup_from_doc(const nlohmann::json* document);

// ---- material loading ----------------------------------------------------------------

// What the process-wide loader is started with besides the load table: the
// analyser its Analyse jobs run, and the folders a moved material is looked
// for in (asked once, at start).
struct MaterialLoaderSetup {
  pellam::MaterialAnalyser analyser;
  std::function<std::vector<std::filesystem::path>()> search_roots;
};

// The setup material_loader() starts with.
MaterialLoaderSetup material_loader_setup();

// A loader on `table` with the setup's analyser and search folders. Should
// installing them fail, the loader is stopped again before the failure
// reaches the caller.
std::unique_ptr<pellam::MaterialLoader> material_loader_init(std::shared_ptr<pellam::MaterialLoadTable> table,
                                                             const MaterialLoaderSetup& setup);

// The process-wide loader on the process-wide load table, started on first
// use; it serves until the process ends.
pellam::MaterialLoader& material_loader();

}  // namespace engine
