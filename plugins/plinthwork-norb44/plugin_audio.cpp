/*
 * Drives a synthesizer engine from a host's audio callbacks. A process call first takes in what
 * holds for the whole block (a new sound, cables, moved parameter rows, transport), then renders
 * in pieces that end where events fall, and last reports meters and decides whether to wake the
 * worker thread. Construction brings the engine and the parameter cache to the same starting
 * document, so later blocks send just the rows that differ from the cache. Replaced documents and
 * sound records go to the worker to be freed. Two flags hold the sequencer's state: armed when the
 * run mode and transport want it, playing when it also has a step that sounds.
 */
#include "plugins/plinthwork-norb44/plugin_audio.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/saturating.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "host/param_desc.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "plugins/plinthwork-norb44/exported_records.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/sequence_steps.h"

namespace norb44 {
namespace {

constexpr double kFallbackSampleRate = 44100.0;
// The tolerance for both row values and sample rates: a difference up to this size counts as no
// change.
constexpr double kValueEpsilon = 1e-9;
constexpr double kTempoEpsilon = 1e-6;
constexpr std::string_view kEngineUnbuildable =
    "the exported engine builds: emberset/data/engine/*.json is what the bench served (checked by a unit test)";
// Patches join the one source jack to the three destination jacks.
constexpr std::string_view kSourceJack = "norb44:out";
// The position in this array is also the row of the host's patch matrix and the bit in the patch
// set, so reordering the names would move the cables.
constexpr std::array<std::string_view, 3> kDestinationJacks = {"norb44:note", "norb44:voct", "norb44:gate"};
// The meters and the step are read every this many blocks.
constexpr std::uint64_t kStatusInterval = 4;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace ends here; going on would call substr with npos as its start,
  // which throws.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Scales both sides by the trim and gives the largest magnitude among them
// (at least 0). A NaN compares false and so leaves the peak alone; the
// largest of a set is the same whatever order it is taken in, so eight
// lanes take it side by side.
float apply_trim(float gain, std::span<float> left, std::span<float> right) {
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> lanes{};
  const auto take = [](float& peak, float x) {
    if (std::abs(x) > peak) peak = std::abs(x);
  };
  // The shorter side sets the length, so neither span is read past its end.
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t j = 0;
  // With 20 frames this loop takes 0 to 15 in two rounds, and the loop below takes 16 to 19 in
  // lane 0.
  for (; j + kLanes <= n; j += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      left[j + k] *= gain;
      right[j + k] *= gain;
      take(lanes[k], left[j + k]);
      take(lanes[k], right[j + k]);
    }
  }
  for (; j < n; ++j) {
    left[j] *= gain;
    right[j] *= gain;
    take(lanes[0], left[j]);
    take(lanes[0], right[j]);
  }
  float peak = 0.0f;
  for (const float lane : lanes) take(peak, lane);
  return peak;
}

bool has_design_modules() {
  const std::string_view text = trimmed(design_modules_text());
  // The JSON literal null counts as no modules, just like blank text.
  return !text.empty() && text != "null";
}

// Written as a test for above 0 so that NaN, which compares false, also gets the fallback.
double usable_rate(double sample_rate) { return sample_rate > 0.0 ? sample_rate : kFallbackSampleRate; }

// Prepared for `sample_rate` as it is built.
std::unique_ptr<EnginePort> build_engine(double sample_rate) {
  const std::expected<engine::EngineDesign, std::string>& design = shipped_design();
  // Both failures throw, because the constructor that calls this has no other way to report that
  // there is no engine.
  if (!design) throw std::runtime_error(std::string(kEngineUnbuildable) + ": " + design.error());
  auto built = engine::Engine::from_design(*design, sample_rate);
  if (!built) throw std::runtime_error(std::string(kEngineUnbuildable) + ": " + built.error());
  return std::make_unique<EngineAdapter>(std::move(*built));
}

std::optional<std::size_t> row_index(std::span<const host::ParamDesc> rows, std::string_view key) {
  const host::ParamDesc* row = host::find_param_row(rows, key);
  if (row == nullptr) return std::nullopt;
  // The found row lies inside the span, so its distance from the first row is its index.
  return static_cast<std::size_t>(row - rows.data());
}

// A toggle-like setting from a row's default; `absent` without the row.
bool row_default_on(std::span<const host::ParamDesc> rows, std::string_view key) {
  const std::optional<std::size_t> row = row_index(rows, key);
  // A missing row counts as on, which matches the defaults of the flags set from this.
  return !row || rows[*row].default_value >= 0.5;
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything.
bool exported_control_exists(bool (*match)(const PublishedControl&)) {
  const std::span<const PublishedControl> controls = published_parameters();
  return std::any_of(controls.begin(), controls.end(), match);
}

// The class id's first word, then the high half of its second.
std::uint64_t vintage_seed() {
  const auto& id = definition().class_id;
  // With words 0x12345678 and 0x9ABCDEF0 the seed is 0x123456789ABC.
  return (static_cast<std::uint64_t>(id[0]) << 16) | (id[1] >> 16);
}

}  // namespace

const std::expected<engine::EngineDesign, std::string>& shipped_design() {
  // The language runs this initializer once even when several threads arrive together. A failed
  // result is kept too, so later callers get the same error rather than a new attempt.
  static const std::expected<engine::EngineDesign, std::string> design = [] {
    std::optional<std::string_view> modules;
    if (has_design_modules()) modules = design_modules_text();
    return engine::Engine::design_from_model(engine::builtin_netlist_text(),
                                             engine::builtin_manual_model(), modules);
  }();
  return design;
}

// The engine is built at the usable rate and marked as prepared, so the shared constructor does
// not prepare it a second time.
PluginAudio::PluginAudio(double sample_rate)
    : PluginAudio(build_engine(usable_rate(sample_rate)), sample_rate, EnginePrepared::Yes) {}

PluginAudio::PluginAudio(std::unique_ptr<EnginePort> engine, double sample_rate)
    : PluginAudio(std::move(engine), sample_rate, EnginePrepared::No) {}

PluginAudio::PluginAudio(std::unique_ptr<EnginePort> engine, double sample_rate, EnginePrepared prepared)
    : engine_(std::move(engine)), sample_rate_(usable_rate(sample_rate)) {
  if (prepared == EnginePrepared::No) engine_->prepare(sample_rate_);
  // The engine gets the controls' own values, while the cache below gets the same document as the
  // host sees it. Both must start from one document: a row that equals its cached value is not
  // sent.
  const ExportedState document = default_instrument_document();
  for (const auto& [name, value] : document.controls) {
    send_command(engine::PanelSet{name, value}, engine::kExportParticipant);
  }
  param_cache_ = initial_param_values(document.controls);

  const std::span<const host::ParamDesc> rows = params();
  tempo_param_ = row_index(rows, "host_tempo");
  // Of the two tempo rows the one earlier in the table wins: with "tempo" at 3 and "host_tempo" at
  // 7, row 3 is driven, and it then follows the host just while the sequencer is armed.
  if (const auto tempo = row_index(rows, "tempo"); tempo && (!tempo_param_ || *tempo < *tempo_param_)) {
    tempo_param_ = tempo;
  }
  notes_enabled_ = row_default_on(rows, "service.midi");
  follow_host_clock_ = row_default_on(rows, "service.clock");
  // Without the row the trim stays at its initial 1.0, which leaves the signal as it is.
  if (const auto trim = row_index(rows, "service.trim")) trim_ = rows[*trim].default_value;
  release_on_stop_ = row_default_on(rows, "service.release");
  // The index set here is the switch for the step sequencer: while it is empty, no steps are built
  // or sent and arming does not start the engine's sequencer.
  if (!has_design_modules() &&
      exported_control_exists([](const PublishedControl& c) { return c.stage == "sequencer"; })) {
    step_pitch_param_ = row_index(rows, "seq.step1.pitch");
  }
  seq_run_param_ = row_index(rows, "seq.run");
  reference_pitch_param_ = row_index(rows, "reference_pitch");
  mirror_notes_ = exported_control_exists([](const PublishedControl& c) { return c.name == "seq_load"; });
  if (tempo_param_) tempo_param_follows_ = rows[*tempo_param_].key == "host_tempo";
  bind_rows();

  (void)read_summary();
  material_thread_ = start_material_thread(engine_->journal_drain());
  // Without a thread the sender stays null, so its users test it before each use.
  if (material_thread_) material_sender_ = material_thread_->channel();
}

void PluginAudio::bind_rows() {
  const std::span<const host::ParamDesc> rows = params();
  constexpr std::array<std::pair<std::string_view, RowAction>, 5> kKeptRows = {{
      {"service.age", RowAction::Age},
      {"service.midi", RowAction::Notes},
      {"service.trim", RowAction::Trim},
      {"service.clock", RowAction::Clock},
      {"service.release", RowAction::Release},
  }};
  // The host marks stored values by id. Those marks can name rows only if each id equals the row's
  // index, so this is checked once here rather than assumed in each block.
  rows_by_index_ = std::ranges::all_of(rows, [&](const host::ParamDesc& row) {
    return row.id == static_cast<std::uint32_t>(&row - rows.data());
  });
  row_bindings_.assign(rows.size(), RowBinding{});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto kept = std::ranges::find(kKeptRows, std::string_view(rows[i].key),
                                        &std::pair<std::string_view, RowAction>::first);
    if (kept != kKeptRows.end()) {
      row_bindings_[i].action = kept->second;
    } else {
      // Looking up the handle now spares the audio thread the lookup by key later. An empty handle
      // is allowed: set_row_value then sends the value by its key.
      row_bindings_[i].value = engine_->bind_value(rows[i].key);
    }
  }
}

// Ending the thread closes the sender and waits for its last round.
PluginAudio::~PluginAudio() = default;

// ---- settings ----

void PluginAudio::set_sample_rate(double rate) {
  // The negated test turns away NaN along with zero and negative rates. An unchanged rate returns
  // early, so the engine is not prepared again for nothing.
  if (!(rate > 0.0) || std::abs(rate - sample_rate_) <= kValueEpsilon) return;
  sample_rate_ = rate;
  engine_->prepare(rate);
  // The sequencer was started with the old rate, so it is armed again. This has to follow the
  // assignment of sample_rate_, which arm_sequencer reads.
  if (sequencer_armed_) arm_sequencer();
  if (material_sender_ != nullptr) material_sender_->wake();
}

void PluginAudio::reset() {
  engine_->all_notes_off();
  if (material_sender_ != nullptr) material_sender_->wake();
}

void PluginAudio::set_offline(bool offline) { engine_->set_offline(offline); }

void PluginAudio::apply_patch_matrix(const host::PatchMatrix& matrix) {
  Patches wanted = 0;
  for (std::size_t k = 0; k < kDestinationJacks.size(); ++k) {
    // Just the lowest bit of a matrix row counts. Rows 0 and 2 with that bit set give binary 101,
    // a cable to the first and the third jack.
    if ((matrix[k] & 1u) != 0) wanted |= Patches{1} << k;
  }
  set_patches(wanted);
}

void PluginAudio::retire(std::shared_ptr<const nlohmann::json>& document) {
  // Without the worker, or with its channel full, the document is let go of
  // here: a last resort that frees on this thread if this held the last
  // reference.
  if (material_sender_ == nullptr || !material_sender_->retire(document)) document = nullptr;
}

void PluginAudio::take_sound_document(std::shared_ptr<const nlohmann::json> document) {
  // An engine without this feature gets no document at all; the document goes straight to be
  // freed.
  if (!engine_->feature_enabled("sound")) {
    retire(document);
    return;
  }
  // No document is a Sound too: the one that clears the voice's.
  if (document == nullptr) document = no_sound_document_;
  // The newest document wins: one still waiting from an earlier block is let go of. An empty
  // pointer here means nothing is waiting, which is why "no Sound" needs a document of its own.
  retire(pending_document_);
  pending_document_ = std::move(document);
}

void PluginAudio::take_prepared_sound() {
  if (material_sender_ == nullptr) return;
  SoundRecord record = material_sender_->take_record();
  // No new record means no change: the engine keeps the one it plays.
  if (record == nullptr) return;
  // The engine hands back the record it used until now, so that the worker can free it rather than
  // this thread.
  SoundRecord replaced = engine_->take_sound_record(std::move(record));
  // As with documents: freed here only when the worker has no room.
  if (!material_sender_->retire_record(replaced)) replaced = nullptr;
}

void PluginAudio::set_aux_output_mask(std::uint32_t mask) { aux_output_mask_ = mask; }

void PluginAudio::render_aux_outputs(std::span<float* const> /*buffers*/) {}

// ---- commands ----

void PluginAudio::send_command(const engine::DocumentCommand& command, std::string_view participant) {
  engine_->apply_command(command, participant);
  // Tells the end of the next processed block that the worker may have something to do. It also
  // covers commands sent between blocks or during construction.
  work_queued_ = true;
}

void PluginAudio::send_value(std::string_view key, double value) {
  send_command(engine::PanelSet{key, value}, engine::kHostParticipant);
}

void PluginAudio::set_row_value(std::size_t i, double value) {
  if (const std::optional<std::size_t> bound = row_bindings_[i].value) {
    engine_->set_value(*bound, value, engine::kHostParticipant);
    // This path goes round send_command, so it has to set the flag itself.
    work_queued_ = true;
  } else {
    send_value(params()[i].key, value);
  }
}

void PluginAudio::mirror_note(bool on, std::uint8_t note, std::uint8_t velocity) {
  // The mirrored command comes on top of the direct note call in apply_event. Velocity is scaled
  // to 0 to 1, so 127 becomes 1.0.
  if (!mirror_notes_) return;
  if (on) {
    send_command(engine::NoteOn{note, velocity / 127.0}, engine::kHostParticipant);
  } else {
    send_command(engine::NoteOff{note}, engine::kHostParticipant);
  }
}

void PluginAudio::set_patches(Patches wanted) {
  const auto patched = [](Patches patches, std::size_t k) { return (patches >> k & 1u) != 0; };
  for (std::size_t k = 0; k < kDestinationJacks.size(); ++k) {
    // Old cables go before new ones are made, and unchanged ones are left alone. From binary 011
    // to 110 this disconnects jack 0, then connects jack 2, and does not touch jack 1.
    if (patched(patches_, k) && !patched(wanted, k)) {
      send_command(engine::PatchDisconnect{kSourceJack, kDestinationJacks[k]}, engine::kHostParticipant);
    }
  }
  for (std::size_t k = 0; k < kDestinationJacks.size(); ++k) {
    if (patched(wanted, k) && !patched(patches_, k)) {
      send_command(engine::PatchConnect{kSourceJack, kDestinationJacks[k]}, engine::kHostParticipant);
    }
  }
  patches_ = wanted;
}

// ---- sequencer ----

std::pair<engine::SequenceSet, std::size_t> PluginAudio::sequence_steps() const {
  // Callers must first check that step_pitch_param_ is set, as it is read here without a test. The
  // notes depend on the engine's reference note as well as on the cached rows.
  engine::SequenceSet command{norb44::sequence_steps(param_cache_, *step_pitch_param_, engine_->reference_note())};
  const std::span<const engine::StoredStep> steps = command.steps.view();
  const auto sounding = static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [](const engine::StoredStep& step) { return step.value == 1.0; }));
  return {command, sounding};
}

void PluginAudio::arm_sequencer() {
  work_queued_ = true;
  // The order of these tests matters: sequence_steps may be called only once step_pitch_param_ is
  // known to be set.
  if (step_pitch_param_ && engine_->has_sequencer() && sequence_steps().second > 0) {
    engine_->start_sequencer(sample_rate_);
    sequencer_playing_ = true;
    sequencer_armed_ = true;
    return;
  }
  engine_->stop_sequencer();
  sequencer_playing_ = false;
  // Armed without playing: the sequencer is wanted but has no step to sound. send_sequence uses
  // this state to start it as soon as an edit makes a step sound.
  sequencer_armed_ = true;
}

void PluginAudio::send_sequence() {
  if (!step_pitch_param_) return;
  const auto [command, sounding] = sequence_steps();
  // The steps go out before the start or stop below, so a sequencer started here already has the
  // new ones.
  send_command(command, engine::kHostParticipant);
  if (sequencer_armed_ && !sequencer_playing_ && sounding > 0) {
    arm_sequencer();
  } else if (sequencer_armed_ && sequencer_playing_ && sounding == 0) {
    // The last sounding step is gone. The armed flag stays set, so a step switched on later starts
    // the sequencer again.
    engine_->rewind_sequencer();
    engine_->stop_sequencer();
    sequencer_playing_ = false;
  }
}

// ---- block processing ----

void PluginAudio::offer_pending_document() {
  if (pending_document_ == nullptr) return;
  if (!material_sender_) {
    retire(pending_document_);
    return;
  }
  switch (material_sender_->offer(pending_document_)) {
    case MaterialChannel::Offer::Accepted:
    case MaterialChannel::Offer::Full:
      // Nothing is dropped here when the channel is full; whatever the offer left in
      // pending_document_ is offered again in the next block.
      break;
    case MaterialChannel::Offer::Closed:
      retire(pending_document_);
      break;
  }
}

bool PluginAudio::apply_parameter_rows(host::ParamValues& values) {
  const std::uint64_t revision = values.revision();
  // A revision of 0 never takes this shortcut, so such a list is compared each time.
  if (revision != 0 && &values == seen_values_ && revision == seen_values_revision_) return false;
  // A list met for the first time is read whole: this object's rows start
  // from the document, not from what another reader last saw.
  const bool whole = &values != seen_values_;
  seen_values_ = &values;
  seen_values_revision_ = revision;
  const std::span<const host::ParamDesc> rows = params();
  const std::size_t count = std::min(rows.size(), param_cache_.size());
  bool resend = false;
  // Only the rows stored since the last block are compared: a host that
  // rides one control moves the revision every block, and comparing every
  // row then cost the audio thread more than that control's own way
  // into the engine. The marks are taken even for a whole read, so that
  // its rows are not read again next time.
  for (std::size_t word = 0; word * 64 < count; ++word) {
    std::uint64_t marked = values.take_stored(word);
    // All bits set means each row of this word is compared, either because the list is new or
    // because its marks cannot name rows.
    if (whole || !rows_by_index_) marked = ~std::uint64_t{0};
    // Each pass clears the lowest set bit, so rows are met in rising order. Bit 3 of word 1 is row
    // 67.
    for (; marked != 0; marked &= marked - 1) {
      const std::size_t i = word * 64 + static_cast<std::size_t>(std::countr_zero(marked));
      // Bits come in rising order, so the first one past the end means the rest are past it too.
      if (i >= count) break;
      // The call stands left of the "or" so that it runs for each marked row; the other way round,
      // rows after the first resend would be skipped.
      resend = apply_parameter_row(i, values.value(rows[i].id)) || resend;
    }
  }
  return resend;
}

bool PluginAudio::apply_parameter_row(std::size_t i, double v) {
  if (std::abs(v - param_cache_[i]) <= kValueEpsilon) return false;
  param_cache_[i] = v;
  // Relies on the rows from the first step pitch on being step rows, with the run row among them.
  // They go to the engine as one sequence rather than singly, and the run row needs no resend
  // because follow_transport reads it from the cache.
  if (step_pitch_param_ && i >= *step_pitch_param_) return i != seq_run_param_;
  // Step notes are worked out against the reference note, so moving this pitch makes the sent
  // sequence out of date. An empty optional compares unequal to any index.
  const bool resend = i == reference_pitch_param_;
  const double t = std::clamp(v, 0.0, 1.0);
  switch (row_bindings_[i].action) {
    case RowAction::Age:
      // A row value of 0.5 sends 25.0; the seed is the same each time, so moving the row changes
      // the amount alone.
      send_command(engine::VintageSet{50.0 * t, 0.0, "", vintage_seed()}, engine::kHostParticipant);
      break;
    case RowAction::Notes:
      notes_enabled_ = v >= 0.5;
      break;
    case RowAction::Trim:
      trim_ = t;
      break;
    case RowAction::Clock:
      follow_host_clock_ = v >= 0.5;
      break;
    case RowAction::Release:
      release_on_stop_ = v >= 0.5;
      break;
    case RowAction::Value:
      // The cache and the comparison use the host's view of a value; the engine needs the
      // control's own, so it is converted just here.
      set_row_value(i, param_engine_value(i, v));
      break;
  }
  return resend;
}

void PluginAudio::follow_transport(const host::TransportSnapshot& transport) {
  const bool run = follow_host_clock_ && transport.has_context != 0 && transport.playing != 0;
  const double mode = seq_run_param_ ? common::round_half_away(param_cache_[*seq_run_param_]) : 1.0;
  // Mode 2 runs regardless of the host, mode 1 runs while the host does, and any other mode stops.
  // Without a run row the mode is 1.
  const bool stop = mode != 2.0 && (mode != 1.0 || !run);
  // The second half starts the sequencer afresh when the host begins to play while it is already
  // armed, as in mode 2.
  if ((!stop && !sequencer_armed_) || (run && !was_running_ && sequencer_armed_)) {
    arm_sequencer();
  } else if (stop && sequencer_armed_) {
    work_queued_ = true;
    engine_->rewind_sequencer();
    sequencer_playing_ = false;
    sequencer_armed_ = false;
    // Notes are released only if the host was running in the block before, so switching the mode
    // off under a stopped host leaves held notes sounding.
    if (was_running_ && release_on_stop_) engine_->all_notes_off();
  }
  was_running_ = run;

  if (!follow_host_clock_ || !tempo_param_ || transport.has_context == 0 || !(transport.tempo > 0.0)) return;
  const host::ParamDesc& row = params()[*tempo_param_];
  if ((sequencer_armed_ || tempo_param_follows_) && std::abs(transport.tempo - last_host_tempo_) > kTempoEpsilon) {
    // The host's tempo is remembered before clamping. With a row that ends at 240, a host at 300
    // sends 240 once and then nothing more while it stays at 300.
    last_host_tempo_ = transport.tempo;
    set_row_value(*tempo_param_, host::param_clamp(row, transport.tempo));
  }
}

void PluginAudio::set_host_clock(const host::TransportSnapshot& transport, double beat0, bool no_position,
                                 std::size_t at) {
  double tempo = 0.0;
  double beat = -1.0;
  if (follow_host_clock_ && transport.has_context != 0) {
    tempo = std::max(transport.tempo, 0.0);
    // At 120 beats a minute and 44,100 Hz, a piece starting at frame 22,050 lies one beat after
    // the block's start.
    if (transport.playing != 0 && !no_position) beat = static_cast<double>(at) * tempo / 60.0 / sample_rate_ + beat0;
  }
  // NaN passes through the maximum above and is caught here, along with zero and infinite tempos;
  // the engine then runs without a host clock.
  if (!(tempo > 0.0) || !std::isfinite(tempo)) {
    engine_->set_host_clock(std::nullopt);
    return;
  }
  // A negative beat, whether a position before the start or the initial -1, is passed on as not
  // valid, while the tempo still counts.
  const bool position_valid = beat == 0.0 || (beat > 0.0 && std::isfinite(beat));
  engine_->set_host_clock(engine::HostClock{tempo, position_valid, beat});
}

void PluginAudio::apply_event(const host::BlockEvent& event) {
  switch (static_cast<host::BlockEventKind>(event.kind)) {
    case host::BlockEventKind::NoteOn:
      if (!notes_enabled_) return;
      if (event.data2 > 0) {
        engine_->set_velocity(event.data2 / 127.0);
        // The last argument turns true from velocity 101 upwards.
        engine_->note_on(event.data1, sample_rate_, event.data2 > 100);
        mirror_note(true, event.data1, event.data2);
        return;
      }
      [[fallthrough]];
    case host::BlockEventKind::NoteOff:
      // A note-off event is honoured even with notes switched off, so a note held at that moment
      // can still end.
      engine_->note_off(event.data1);
      mirror_note(false, event.data1, 0);
      return;
    case host::BlockEventKind::AllNotesOff:
      engine_->all_notes_off();
      return;
    default:
      return;
  }
}

void PluginAudio::process(const host::AudioContext& context, const host::AudioBlock& block) {
  if (context.new_document) take_sound_document(*context.new_document);
  offer_pending_document();
  take_prepared_sound();
  if (context.new_matrix) apply_patch_matrix(*context.new_matrix);
  // Sent once after all rows are applied, so several moved steps make one command and a moved
  // reference pitch has already reached the engine.
  if (context.values && apply_parameter_rows(*context.values)) send_sequence();
  const host::TransportSnapshot& transport = block.transport;
  // Comes after the rows, so a run mode or clock setting changed in this block already counts.
  follow_transport(transport);

  const std::size_t frames = block.frames;
  // Without a usable beat position it is worked out from samples: 88,200 at 44,100 Hz and tempo
  // 120 is two seconds, or beat 4. A division by zero here does no harm, since no_position then
  // keeps the result from being used.
  const double beat0 = std::isfinite(transport.position)
                           ? transport.position
                           : static_cast<double>(transport.sample_position) / transport.sample_rate * transport.tempo / 60.0;
  const bool no_position =
      !std::isfinite(transport.position) && !(transport.tempo > 0.0 && transport.sample_rate > 0.0);
  const auto gain = static_cast<float>(trim_);
  const std::span<const host::BlockEvent> events = block.events;
  // An event past the block's end is pulled back to the end and applied after the last piece is
  // rendered.
  const auto due = [&](std::size_t i) { return std::min<std::size_t>(events[i].offset, frames); };
  float peak = 0.0f;
  std::size_t next = 0;
  std::size_t p = 0;
  while (p < frames) {
    // Never goes backwards: an event that is already due gives q equal to p, so nothing is
    // rendered before it is applied. With 64 frames and events at 0, 16 and 16, the pieces are 0
    // to 16 and 16 to 64.
    const std::size_t q = next < events.size() ? std::max(due(next), p) : frames;
    if (q > p) {
      set_host_clock(transport, beat0, no_position, p);
      const std::span<float> left = block.output_left.subspan(p, q - p);
      const std::span<float> right = block.output_right.subspan(p, q - p);
      engine_->render(left, right);
      peak = std::max(peak, apply_trim(gain, left, right));
      p = q;
    }
    while (next < events.size() && due(next) <= p) apply_event(events[next++]);
  }
  report_block(context, block, peak);
  wake_worker_after(block);
}

void PluginAudio::wake_worker_after(const host::AudioBlock& block) {
  // What a block leaves for the worker: the journal records of the commands
  // and notes it applied, the voices the engine let go of, the tables a new
  // voice asked for, and a Sound to refresh once new materials landed.
  // Voices that go on sounding leave nothing unless one asked for tables:
  // only a block in which their number moved can have started or let go of
  // one. A quiet block after a quiet one leaves the worker asleep; the
  // block after the last busy one wakes it for the voices that just ended.
  // A voice waiting for its tables, and a Sound waiting for its materials,
  // are heard: their round starts at once rather than after the spacing.
  const std::uint64_t voices = engine_->active_voices();
  const bool waves_wanted = engine_->waves_wanted();
  // After a single block with a note, that block wakes the worker as busy, the next quiet one
  // wakes it through was_busy_, and the third leaves it asleep.
  const bool busy = work_queued_ || !block.events.empty() || sequencer_playing_ || voices != seen_voices_ ||
                    waves_wanted;
  const std::uint64_t generation = engine::material_generation();
  const bool materials_landed = generation != seen_material_generation_;
  if (material_sender_ != nullptr) {
    if (waves_wanted || materials_landed) {
      material_sender_->wake_promptly();
    } else if (busy || was_busy_) {
      material_sender_->wake();
    }
  }
  // Cleared only after the decision, so that commands sent before the next block are counted
  // there.
  work_queued_ = false;
  was_busy_ = busy;
  seen_voices_ = voices;
  seen_material_generation_ = generation;
}

void PluginAudio::report_block(const host::AudioContext& context, const host::AudioBlock& block, float peak) {
  ++block_count_;
  const bool status_due = block_count_ % kStatusInterval == 0;
  if (status_due) {
    // Read even when there is no feedback to fill, so current_step_ keeps up; -1 stands for no
    // step.
    const std::optional<std::int64_t> step = engine_->sequencer_step();
    current_step_ = step ? static_cast<std::int32_t>(*step) : -1;
  }
  if (!context.feedback) return;
  host::HostFeedback& feedback = *context.feedback;
  feedback.set_meter(0.0f, peak);
  feedback.set_voices(static_cast<std::uint32_t>(
      std::min<std::uint64_t>(engine_->active_voices(), std::numeric_limits<std::uint32_t>::max())));
  // The output has been scaled by now, so the recent samples, like the peak, include the trim.
  feedback.push_recent(block.output_left.first(block.frames));
  if (status_due) {
    feedback.set_step(current_step_);
    feedback.set_seq_flag(sequencer_armed_ ? 1 : 0);
  }
}

}  // namespace norb44
