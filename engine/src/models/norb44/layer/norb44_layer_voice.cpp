/*
 * Renders one sub-block of a layer: the input signal, a sub, a noise source and three sources are
 * summed into six buses at the oversampled rate, and the filter core turns those into the output.
 * Render first brings the sources and filter types in line with the wanted parameters, taking
 * ready-made objects from the stock, then mixes, then runs the core. Sub, noise and source outputs
 * also go into a shared chain that later sources read, so the mixing order matters. Parked voices
 * and unused filter pairs stay owned here, which lets sources and types switch without building.
 * The stock should be filled by prepare_stock before rendering needs it.
 */
#include "engine/src/models/norb44/layer/norb44_layer_voice.h"

#include <algorithm>
#include <utility>

#include "engine/pellam/pellam-core/clamp.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/src/models/norb44/layer/norb44_layer_filters.h"

namespace engine {
namespace {

constexpr auto kLayerBusF1Left = static_cast<std::size_t>(LayerBus::Filter1Left);
constexpr auto kLayerBusF1Right = static_cast<std::size_t>(LayerBus::Filter1Right);
constexpr auto kLayerBusF2Left = static_cast<std::size_t>(LayerBus::Filter2Left);
constexpr auto kLayerBusF2Right = static_cast<std::size_t>(LayerBus::Filter2Right);
constexpr auto kLayerBusDirectLeft = static_cast<std::size_t>(LayerBus::DirectLeft);
constexpr auto kLayerBusDirectRight = static_cast<std::size_t>(LayerBus::DirectRight);

// Oversampler pairs.
constexpr std::size_t kLayerOsInputLeft = 0;
// Each input stream has its own oversampler pair because an upsampler carries filter history from
// one sub-block to the next.
constexpr std::size_t kLayerOsInputRight = 1;
constexpr std::size_t kLayerOsSub = 2;
constexpr std::size_t kLayerOsNoise = 3;

// Must match the length of curve_points_, which apply_drawn_curves fills by this count.
constexpr std::size_t kLayerCurvePoints = 64;

// The layer's factor as its oversamplers and the filter core take it: the
// core and the sources run 3 as 2, so the buses do too.
std::size_t layer_factor(std::uint32_t oversampling) {
  // Values between the steps round down: 0 gives 1, 3 gives 2, 8 gives 4. With at most 16 samples
  // per sub-block, the cap of 4 keeps a bus run within its 64 samples.
  if (oversampling >= 4) return 4;
  if (oversampling >= 2) return 2;
  return 1;
}

// A layer with no materials given reads this.
const LayerMaterials& layer_no_materials() {
  // Static, so the returned reference stays valid after the call.
  static const LayerMaterials none{};
  return none;
}

// The order counts: render picks index 0 for factor 2 and index 1 for factor 4.
std::array<pellam::HalfbandOversampler, 2> layer_oversampler_pair() {
  return {pellam::HalfbandOversampler(2), pellam::HalfbandOversampler(4)};
}

// The run sets the length, so the bus must be at least as long.
void layer_add(std::span<float> bus, std::span<const float> run) {
  for (std::size_t k = 0; k < run.size(); ++k) bus[k] += run[k];
}

}  // namespace

// Compares by content rather than by address: a material loaded again with the same content keeps
// its identity, and two null references are equal.
MaterialIdentity material_identity(const pellam::MaterialRef& material) {
  if (!material) return std::nullopt;
  return material->content_hash;
}

FilterTypeSet::FilterTypeSet(std::initializer_list<std::uint8_t> types) {
  for (std::uint8_t type : types) insert(type);
}

// The material is matched by hash but the tables by address, so an equal copy of the tables does
// not fit. An empty stock place fails on the null voice before kind() is called.
bool LayerVoice::Built::fits(std::uint8_t code, const MaterialIdentity& wanted,
                             const pellam::CurveSet* tables_wanted) const {
  return voice && voice->kind() == code && identity == wanted && tables.get() == tables_wanted;
}

// A zero, negative or NaN rate fails the comparison and becomes 48000. The core, noise and sub are
// built from base_rate_, not the argument, so base_rate_ must stay declared before them.
LayerVoice::LayerVoice(std::uint8_t layer, float base_rate)
    : layer_(layer),
      base_rate_(base_rate > 0.0f ? base_rate : 48000.0f),
      tables_(empty_curve_set_ref()),
      oversamplers_{layer_oversampler_pair(), layer_oversampler_pair(), layer_oversampler_pair(),
                    layer_oversampler_pair()},
      core_(base_rate_, 4),
      noise_(base_rate_, nullptr),
      sub_(base_rate_) {
  const char letter = layer == 0 ? 'a' : 'b';
  curve_keys_[0] = std::string{letter} + ".f1";
  curve_keys_[1] = std::string{letter} + ".f2";
  // Room for the core's two pairs, so that a reset swaps without growing.
  pairs_.resize(2);
}

LayerVoice::~LayerVoice() = default;

void LayerVoice::reset() {
  for (auto& bus : buses_) bus.fill(0.0f);
  bus_length_ = 0;
  up_scratch_.fill(0.0f);
  base_scratch_.fill(0.0f);
  source_left_.fill(0.0f);
  source_right_.fill(0.0f);
  chain_ = Chain{};
  // Parking keeps both stocked voices; update_source resets a parked one before it plays again.
  for (SourceStock& source : sources_) source.playing = false;
  tables_ = empty_curve_set_ref();
  materials_.reset();
  for (auto& pair : oversamplers_) {
    for (pellam::HalfbandOversampler& os : pair) os.reset();
  }
  // The start pair, renewed even when the core already holds those types.
  install_types(kLayerStartUnit1, kLayerStartUnit2);
  core_.renew();
  // The noise source without material matches the empty noise_identity_ set below, so the next
  // render rebuilds it only if a noise material is present.
  noise_ = pellam::NoiseSource(base_rate_, nullptr);
  sub_.reset();
  held_.reset();
  recorded_type1_ = kLayerStartType1;
  recorded_type2_ = kLayerStartType2;
  noise_identity_.reset();
  curves_applied_ = false;
  sounded_ = false;
  fm_input_.fill(0.0f);
  fm_length_ = 0;
}

// Parked voices are skipped here; update_source hands them the held note when they are switched
// on. sounded_ tells the sub whether anything was rendered since the last reset.
void LayerVoice::note_on(const NoteEvent& event, std::uint8_t restart) {
  for (SourceStock& source : sources_) {
    if (source.playing) source.current.voice->note_on(event);
  }
  sub_.note_start(sounded_, restart);
  noise_.retrigger(event);
  core_.reset(restart);
  held_ = event;
}

void LayerVoice::note_off() {
  for (SourceStock& source : sources_) {
    if (source.playing) source.current.voice->note_off();
  }
}

// Takes effect at the next render, where a playing source is exchanged only if its material's
// identity changed.
void LayerVoice::set_materials(std::shared_ptr<const LayerMaterials> materials) {
  materials_ = std::move(materials);
}

// For a voice with no playing source: update_source does not compare the tables of a playing one,
// and the drawn curves are not marked for renewal. While sounding, use replace_tables.
void LayerVoice::set_tables(pellam::CurveSetRef tables) {
  tables_ = tables ? std::move(tables) : empty_curve_set_ref();
}

bool LayerVoice::replace_tables(pellam::CurveSetRef tables) {
  // Null becomes the empty set before the comparison, so null is treated like any other set.
  if (!tables) tables = empty_curve_set_ref();
  if (tables == tables_) return false;
  tables_ = std::move(tables);
  for (std::size_t i = 0; i < kLayerSources; ++i) {
    if (!sources_[i].playing) continue;
    // Parking is what forces the change: the next update_source then goes through fits(), which
    // checks the tables. Clearing the chain entry withdraws the parked voice's last output.
    sources_[i].playing = false;
    chain_.clear(Chain::kSource, static_cast<std::uint8_t>(i));
  }
  curves_applied_ = false;
  return true;
}

const SourceVoice* LayerVoice::source_voice(std::size_t source) const {
  if (source >= kLayerSources || !sources_[source].playing) return nullptr;
  return sources_[source].current.voice.get();
}

// An empty identity has two meanings: the source is not playing or out of range, or it plays
// without a material.
const MaterialIdentity& LayerVoice::source_identity(std::size_t source) const {
  static const MaterialIdentity none;
  if (source >= kLayerSources || !sources_[source].playing) return none;
  return sources_[source].current.identity;
}

// A view of live storage: the next render or reset overwrites it. It is empty until something has
// been rendered.
std::span<const float> LayerVoice::bus(LayerBus which) const {
  return {buses_[static_cast<std::size_t>(which)].data(), bus_length_};
}

std::optional<std::span<const float>> LayerVoice::fm_input() const {
  if (fm_length_ == 0) return std::nullopt;
  return std::span<const float>(fm_input_.data(), fm_length_);
}

// Tries the cheapest way first: keep the playing voice, wake the parked one, swap in the spare,
// and only then build. Switching back and forth between two kinds therefore just swaps current and
// spare.
void LayerVoice::update_source(std::size_t index, const SourceSlot& slot) {
  SourceStock& source = sources_[index];
  if (!slot.params) {
    if (source.playing) {
      // Parked, not dropped: switched on again it is reset in place.
      source.playing = false;
      chain_.clear(Chain::kSource, static_cast<std::uint8_t>(index));
    }
    return;
  }
  const LayerMaterials& materials = materials_ ? *materials_ : layer_no_materials();
  const auto source_index = static_cast<std::uint8_t>(index);
  const pellam::MaterialRef material = materials.for_engine(slot.engine, source_index);
  const MaterialIdentity identity = material_identity(material);
  if (source.playing && source.current.voice->kind() == slot.engine && source.current.identity == identity) {
    return;
  }
  if (!source.playing && source.current.fits(slot.engine, identity, tables_.get())) {
    source.current.voice->reset();
  } else if (source.spare.fits(slot.engine, identity, tables_.get())) {
    std::swap(source.current, source.spare);
    source.current.voice->reset();
  } else {
    // Nothing prepared for these inputs: the one build on the audio thread.
    // The replaced voice stays as the spare.
    Built built{std::make_unique<SourceVoice>(slot.engine, base_rate_, material, *tables_, layer_, source_index),
                identity, tables_};
    // The former spare is destroyed here, since a source stocks two voices at most.
    source.spare = std::move(source.current);
    source.current = std::move(built);
  }
  source.playing = true;
  // A voice just put in place has not seen the note, so a source switched on or exchanged during a
  // held note starts with it.
  if (held_) source.current.voice->note_on(*held_);
}

// Counts free pairs in the stock plus those lent to the core. Core slots 0 and 1 are the left
// slots of filter 1 and filter 2; their right partners are 2 and 3.
std::size_t LayerVoice::pairs_of(std::uint8_t type) const {
  std::size_t count = 0;
  for (const SlotPair& pair : pairs_) {
    if (pair.held && pair.type == type) ++count;
  }
  const pellam::FilterCoreSlots& slots = core_.slots();
  if (slots[0].current_kind == type) ++count;
  if (slots[1].current_kind == type) ++count;
  return count;
}

void LayerVoice::take_pair(std::uint8_t type, pellam::FilterSlot& left, pellam::FilterSlot& right) {
  for (SlotPair& pair : pairs_) {
    if (pair.held && pair.type == type) {
      left = std::move(pair.left);
      right = std::move(pair.right);
      // The entry stays in the vector as a free place, which give_pair refills without growing it.
      pair.held = false;
      return;
    }
  }
  // Not stocked: the one build on the audio thread.
  const float rate = core_.sample_rate() * static_cast<float>(core_.factor());
  left = pellam::filter_slot_new(type, rate);
  right = pellam::filter_slot_new(type, rate);
}

void LayerVoice::give_pair(std::uint8_t type, pellam::FilterSlot&& left, pellam::FilterSlot&& right) {
  for (SlotPair& pair : pairs_) {
    if (!pair.held) {
      pair.left = std::move(left);
      pair.right = std::move(right);
      pair.type = type;
      pair.held = true;
      return;
    }
  }
  // Reached only when no entry is free, and may allocate. The constructor and prepare_stock keep
  // two free entries so that a type change does not get here.
  pairs_.push_back(SlotPair{std::move(left), std::move(right), type, true});
}

void LayerVoice::install_types(std::uint8_t type1, std::uint8_t type2) {
  // The core's slots come out through the swap, go back to the stock, and
  // the wanted types come from it renewed: no unit is built or freed.
  exchange_ = core_.set_types(std::move(exchange_));
  // current_kind is copied into the parameter before give_pair moves the slots. Both old pairs go
  // back before either new one is taken, so changing from types 4 and 0 to 0 and 4 reuses the same
  // two pairs.
  give_pair(exchange_[0].current_kind, std::move(exchange_[0]), std::move(exchange_[2]));
  give_pair(exchange_[1].current_kind, std::move(exchange_[1]), std::move(exchange_[3]));
  take_pair(type1, exchange_[0], exchange_[2]);
  take_pair(type2, exchange_[1], exchange_[3]);
  for (pellam::FilterSlot& slot : exchange_) pellam::filter_slot_renew(slot);
  // Between the two set_types calls the core holds whatever exchange_ had left over, so it must
  // not process until this one is done.
  exchange_ = core_.set_types(std::move(exchange_));
}

void LayerVoice::apply_drawn_curves() {
  for (std::size_t filter = 0; filter < 2; ++filter) {
    const auto found = tables_->points.find(curve_keys_[filter]);
    // Without an entry for this filter the core's curve is left as it is.
    if (found == tables_->points.end()) continue;
    for (std::size_t k = 0; k < kLayerCurvePoints; ++k) {
      // Dividing by 63 rather than 64 puts the last point exactly at 1.
      const float x = static_cast<float>(k) / static_cast<float>(kLayerCurvePoints - 1);
      curve_points_[k] = pellam::clamp_or(pellam::curve_points_eval(found->second, x), 0.0f, 1.0f, 0.0f);
    }
    core_.set_drawn_filter_curve(filter, curve_points_);
  }
  // Set even when no curve was found, so the lookup is not repeated every sub-block.
  curves_applied_ = true;
}

void LayerVoice::render(std::span<const float> in_left, std::span<const float> in_right, double note,
                        const LayerParams& params, const VoiceFilterSettings& settings, std::span<float> out_left,
                        std::span<float> out_right) {
  // Longer spans are not looped over: given 20 samples, 16 are processed and the caller must pass
  // the rest in another call.
  const std::size_t n =
      std::min({out_left.size(), out_right.size(), in_left.size(), in_right.size(), kLayerSubBlock});
  const std::size_t g = layer_factor(params.oversampling);
  const std::size_t h = g * n;
  sounded_ = true;

  for (std::size_t i = 0; i < kLayerSources; ++i) update_source(i, params.sources[i]);

  const std::uint8_t type1 = settings.type;
  const std::uint8_t type2 = params.filters.type2;
  // Compares with the recorded types, not with what the core holds. After a reset, wanting 6 and 0
  // installs nothing and filter 1 stays on type 4; going to another type and back to 6 does
  // install 6.
  if (type1 != recorded_type1_ || type2 != recorded_type2_) {
    install_types(type1, type2);
    recorded_type1_ = type1;
    recorded_type2_ = type2;
    curves_applied_ = false;
  }
  if (!curves_applied_) apply_drawn_curves();

  for (auto& bus : buses_) std::fill_n(bus.begin(), h, 0.0f);
  bus_length_ = h;

  // Except at factor 1, the result lies in the shared up_scratch_, so it must be added to a bus
  // before the next call.
  const auto raise = [&](std::size_t pair, std::span<const float> in) -> std::span<const float> {
    if (g == 1) return in;
    const std::span<float> up(up_scratch_.data(), h);
    oversamplers_[pair][g == 2 ? 0 : 1].upsample(in, up);
    return up;
  };
  const auto mix_bus = [&](std::size_t index) { return std::span<float>(buses_[index].data(), h); };

  layer_add(mix_bus(kLayerBusF1Left), raise(kLayerOsInputLeft, in_left.first(n)));
  layer_add(mix_bus(kLayerBusF1Right), raise(kLayerOsInputRight, in_right.first(n)));

  const std::span<float> base(base_scratch_.data(), n);
  const auto add_both = [&](std::span<const float> run, bool direct) {
    layer_add(mix_bus(direct ? kLayerBusDirectLeft : kLayerBusF1Left), run);
    layer_add(mix_bus(direct ? kLayerBusDirectRight : kLayerBusF1Right), run);
  };

  if (params.sub.enabled != 0) {
    pellam::PitchLane lane;
    // Start equals end, so the pitch is constant over the sub-block: note 81 gives 12, note 69
    // gives 0.
    lane.start = static_cast<float>(note - 69.0);
    lane.end = lane.start;
    sub_.render(params.sub, lane, base);
    // The chain takes the base-rate signal, before raising. It must be stored now because the
    // noise reuses the same scratch.
    chain_.store(Chain::kSub, 0, base);
    add_both(raise(kLayerOsSub, base), params.sub.route != 0);
  } else {
    chain_.clear(Chain::kSub, 0);
  }

  const LayerMaterials& materials = materials_ ? *materials_ : layer_no_materials();
  const MaterialIdentity noise_identity = material_identity(materials.noise);
  // Checked even while the noise is off, so its source already matches the materials when switched
  // on. The new source gets the held note because it missed note_on.
  if (noise_identity != noise_identity_) {
    noise_ = pellam::NoiseSource(base_rate_, materials.noise);
    if (held_) noise_.retrigger(*held_);
    noise_identity_ = noise_identity;
  }
  if (params.noise.on != 0) {
    noise_.render(params.noise, std::nullopt, base);
    chain_.store(Chain::kNoise, 0, base);
    add_both(raise(kLayerOsNoise, base), params.noise.route != 0);
  } else {
    chain_.clear(Chain::kNoise, 0);
  }

  for (std::size_t i = 0; i < kLayerSources; ++i) {
    const SourceSlot& slot = params.sources[i];
    SourceStock& source = sources_[i];
    if (!slot.params || !source.playing) continue;
    const auto source_index = static_cast<std::uint8_t>(i);
    // The chain holds this sub-block's sub, noise and earlier sources, but still the previous
    // sub-block's output for this source and later ones. Reordering the loop would change the
    // sound.
    const CrossView view = cross_view(chain_, source_index);
    pellam::PitchLane lane;
    lane.start = static_cast<float>(static_cast<double>(slot.pitch) + note - 69.0);
    lane.end = lane.start;
    SourceVoice& voice = *source.current.voice;
    const std::size_t written = voice.render(*slot.params, lane, view, n, source_left_, source_right_);
    // If a source writes fewer than h samples, it adds nothing to the rest of the buses.
    const std::size_t m = std::min(h, written);
    if (slot.params->direct) {
      layer_add(mix_bus(kLayerBusDirectLeft), std::span<const float>(source_left_.data(), m));
      layer_add(mix_bus(kLayerBusDirectRight), std::span<const float>(source_right_.data(), m));
    } else {
      const float b = slot.params->balance;
      // The two weights sum to 1: balance -1 sends all to filter 1, 0 gives half to each, and 0.5
      // gives 0.25 and 0.75.
      const float to1 = (1.0f - b) / 2.0f;
      const float to2 = (1.0f + b) / 2.0f;
      for (std::size_t k = 0; k < m; ++k) {
        buses_[kLayerBusF1Left][k] += source_left_[k] * to1;
        buses_[kLayerBusF1Right][k] += source_right_[k] * to1;
        buses_[kLayerBusF2Left][k] += source_left_[k] * to2;
        buses_[kLayerBusF2Right][k] += source_right_[k] * to2;
      }
    }
    chain_.store(Chain::kSource, source_index, voice.chain_output());
  }

  // Filter 1 follows the voice's own settings while filter 2 keeps the layer's. The factor is
  // replaced by g because the core must read the buses at the rate they were mixed at.
  FilterParams filters = params.filters;
  filters.f1.cutoff = settings.cutoff;
  filters.f1.res = settings.res;
  filters.f1.drive = settings.drive;
  filters.f1.var = settings.var;
  filters.oversampling = static_cast<std::uint32_t>(g);
  filters.pan1 = 0.0f;
  filters.gain1 = 1.0f;
  filters.fm1 = settings.fm;
  filters.cut_left = settings.cut_left;
  filters.cut_right = settings.cut_right;
  filters.res_left = settings.res_left;
  filters.res_right = settings.res_right;
  filters.on1 = true;
  filters.type1 = settings.type;
  filters.stereo = true;
  filters.channel_pan = true;

  // Cleared first so that fm_input() reports none when neither filter uses FM or the first source
  // is off.
  fm_length_ = 0;
  if ((filters.fm1 != 0.0f || filters.fm2 != 0.0f) && sources_[0].playing) {
    const std::span<const float> fm = sources_[0].current.voice->chain_output();
    fm_length_ = std::min(fm.size(), fm_input_.size());
    std::copy_n(fm.begin(), fm_length_, fm_input_.begin());
  }

  const auto run = [&](std::size_t index) { return std::span<const float>(buses_[index].data(), h); };
  core_.process(filter_block(filters), {run(kLayerBusF1Left), run(kLayerBusF1Right)},
                {run(kLayerBusF2Left), run(kLayerBusF2Right)}, {run(kLayerBusDirectLeft), run(kLayerBusDirectRight)},
                fm_input(), out_left.first(n), out_right.first(n), n);
}

// Takes no lock while it changes the stock, so render must not run on this voice at the same time.
void LayerVoice::prepare_stock(const LayerParams& wanted, const LayerMaterials& materials,
                               const pellam::CurveSetRef& tables, const FilterTypeSet& filter1_types) {
  const pellam::CurveSetRef& built_tables = tables ? tables : empty_curve_set_ref();
  for (std::size_t i = 0; i < kLayerSources; ++i) {
    const SourceSlot& slot = wanted.sources[i];
    if (!slot.params) continue;
    SourceStock& source = sources_[i];
    const auto source_index = static_cast<std::uint8_t>(i);
    pellam::MaterialRef material = materials.for_engine(slot.engine, source_index);
    // Must be taken before the build below, which moves the material away.
    const MaterialIdentity identity = material_identity(material);
    if (source.current.fits(slot.engine, identity, built_tables.get()) ||
        source.spare.fits(slot.engine, identity, built_tables.get())) {
      continue;
    }
    Built built{std::make_unique<SourceVoice>(slot.engine, base_rate_, std::move(material), *built_tables, layer_,
                                              source_index),
                identity, built_tables};
    // A parked current voice is the one to replace; a playing one stays
    // and the new one waits as the spare.
    if (source.current.voice && !source.playing) {
      source.current = std::move(built);
    } else {
      // Also used for a source that never had a voice: update_source swaps it in from the spare.
      source.spare = std::move(built);
    }
  }

  // Filter 1 takes a pair of its type and filter 2 one of its own, so a type
  // both may ask for needs two.
  const std::uint8_t type2 = wanted.filters.type2;
  // The counter is wider than the type code, since an 8-bit one would wrap and never reach 256.
  for (unsigned t = 0; t < 256; ++t) {
    const auto type = static_cast<std::uint8_t>(t);
    // With filter 1 types 1 and 6 and filter 2 type 6, type 6 needs two pairs and types 0, 1 and 4
    // one each. A new core already holds 4 and 0, so three pairs are built.
    const std::size_t needed = static_cast<std::size_t>(filter1_types.contains(type) || type == kLayerStartUnit1) +
                               static_cast<std::size_t>(type == type2 || type == kLayerStartUnit2);
    if (needed == 0) continue;
    const float rate = core_.sample_rate() * static_cast<float>(core_.factor());
    for (std::size_t have = pairs_of(type); have < needed; ++have) {
      give_pair(type, pellam::filter_slot_new(type, rate), pellam::filter_slot_new(type, rate));
    }
  }
  // Room for the core's two pairs when they come back at a type change.
  std::size_t free_entries = 0;
  for (const SlotPair& pair : pairs_) free_entries += pair.held ? 0 : 1;
  for (; free_entries < 2; ++free_entries) pairs_.emplace_back();
}

std::size_t LayerVoice::stocked_source_voices() const {
  std::size_t count = 0;
  for (const SourceStock& source : sources_) {
    count += source.current.voice ? 1 : 0;
    count += source.spare.voice ? 1 : 0;
  }
  return count;
}

std::size_t LayerVoice::stocked_filter_pairs() const {
  // Starts at 2 for the pairs in the core, whose stock entries are not marked held.
  std::size_t count = 2;
  for (const SlotPair& pair : pairs_) count += pair.held ? 1 : 0;
  return count;
}

std::size_t LayerVoice::footprint_bytes() const {
  // Uses capacity, not size, because reserved entries take memory too.
  return sizeof(LayerVoice) + stocked_source_voices() * sizeof(SourceVoice) +
         pairs_.capacity() * sizeof(SlotPair);
}

}  // namespace engine
