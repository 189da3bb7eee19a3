#include "engine/src/models/norb44/rig/norb44_rig.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/saturating.h"

namespace engine {
namespace {

// The rate the voice plays at: a rate that is not above 0 (or NaN) is
// 44,100.
double norb44_rig_voice_rate(double sample_rate) { return sample_rate > 0.0 ? sample_rate : 44100.0; }

PatternRowRefs norb44_rig_row_refs(const pellam::ParamTableView& table, std::uint8_t part) {
  auto refs = pattern_row_refs(table, part);
  if (!refs) throw std::runtime_error("Pellam's table holds the pattern rows: " + refs.error());
  return *refs;
}

std::uint16_t norb44_rig_quality_row(const pellam::ParamTableView& table) {
  return table.find("out.quality").value_or(pellam::kNoSlot);
}

// The rack hands its waiting unit out only through prepare, which also
// places the order when it has never been read. Before the rig's first
// prepare an empty bank would place an empty order there; that is harmless,
// since the rig reads the order from the real bank at its first prepare.
void norb44_rig_release_waiting(Norb44Rig& rig) {
  if (!rig.rack.has_retired()) return;
  norb44_rig_retire(rig, rig.rack.prepare(pellam::BankView{}));
}

}  // namespace

bool Norb44RetireRoom::put(pellam::FxUnitPtr& unit) {
  if (!unit) return true;
  const std::size_t write = write_.load(std::memory_order_relaxed);
  if (write - read_.load(std::memory_order_acquire) >= kCapacity) return false;
  units_[write % kCapacity] = std::move(unit);
  write_.store(write + 1, std::memory_order_release);
  return true;
}

std::size_t Norb44RetireRoom::drain() {
  const std::size_t write = write_.load(std::memory_order_acquire);
  std::size_t read = read_.load(std::memory_order_relaxed);
  const std::size_t freed = write - read;
  for (; read != write; ++read) {
    units_[read % kCapacity].reset();
    read_.store(read + 1, std::memory_order_release);
  }
  return freed;
}

std::size_t Norb44RetireRoom::size() const {
  return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

Norb44Rig::Norb44Rig(double rate, const pellam::ParamTableView& table)
    : rack(table, static_cast<float>(norb44_rig_voice_rate(rate)), kNorb44RackBlock, nullptr),
      players(norb44_rig_players()),
      row_refs{norb44_rig_row_refs(table, 0), norb44_rig_row_refs(table, 1)},
      sample_rate(norb44_rig_voice_rate(rate)),
      quality_row(norb44_rig_quality_row(table)) {}

std::array<pellam::PatternPlayer, 2> norb44_rig_players() {
  return {pellam::PatternPlayer(0, kNorb44PatternSeeds[0]), pellam::PatternPlayer(1, kNorb44PatternSeeds[1])};
}

bool norb44_rig_resettable(const Norb44Rig& rig) {
  return !rig.pending_conv && !rig.conv_hash && !rig.rack.swap_pending() &&
         (!rig.rack.has_retired() || rig.retired.size() < Norb44RetireRoom::kCapacity);
}

void norb44_rig_reset(Norb44Rig& rig, const std::array<pellam::PatternPlayer, 2>& fresh) {
  norb44_rig_release_waiting(rig);
  rig.rack.reset();
  rig.players = fresh;
  rig.events.entries.fill(pellam::BlockEvent{});
  rig.events.count = 0;
  rig.players_until = 0;
  rig.order_read = false;
}

void norb44_rig_retire(Norb44Rig& rig, pellam::FxUnitPtr unit) {
  // Freed here only when nothing empties the room, which happens only
  // where no audio deadline runs.
  if (!rig.retired.put(unit)) unit.reset();
}

std::size_t norb44_rig_drain_retired(Norb44Rig& rig) { return rig.retired.drain(); }

pellam::FxUnitPtr build_conv_unit(pellam::MaterialRef material, double sample_rate) {
  const float rate = pellam::fx_unit_rate(static_cast<float>(norb44_rig_voice_rate(sample_rate)));
  return pellam::make_fx_unit(kNorb44ConvPlace, pellam::param_table_view(), rate, kNorb44RackBlock,
                              std::move(material));
}

void set_conv_material(Norb44Rig& rig, const std::optional<pellam::MaterialHash>& hash,
                       pellam::FxUnitPtr prebuilt) {
  if (hash == rig.conv_hash) {
    norb44_rig_retire(rig, std::move(prebuilt));
    return;
  }
  if (!prebuilt) {
    // Only the hash is here, not the impulse: a material whose unit has not
    // come stays unbound, so that its hand-over still places it. The unit
    // without an impulse needs nothing more.
    if (hash) return;
    prebuilt = build_conv_unit(nullptr, rig.sample_rate);
  }
  rig.conv_hash = hash;
  norb44_rig_retire(rig, std::exchange(rig.pending_conv, std::move(prebuilt)));
  install_pending_conv(rig);
}

void set_conv_material(Norb44Rig& rig, const pellam::MaterialRef& material, pellam::FxUnitPtr prebuilt) {
  std::optional<pellam::MaterialHash> hash;
  if (material) hash = material->content_hash;
  if (!prebuilt && hash != rig.conv_hash) prebuilt = build_conv_unit(material, rig.sample_rate);
  set_conv_material(rig, hash, std::move(prebuilt));
}

void install_pending_conv(Norb44Rig& rig) {
  if (!rig.pending_conv) return;
  // A unit whose crossfade has ended waits in the rack until handed out and
  // would refuse the new one for a further block: let it go first.
  norb44_rig_release_waiting(rig);
  rig.pending_conv = rig.rack.swap_unit(kNorb44ConvPlace, std::move(rig.pending_conv));
  norb44_rig_release_waiting(rig);
}

void norb44_rig_prepare(Norb44Rig& rig, const pellam::BankView& bank) {
  if (rig.pending_conv) {
    install_pending_conv(rig);
  } else {
    norb44_rig_retire(rig, rig.rack.prepare(bank));
  }
  if (!rig.order_read) {
    rig.rack.refresh_order(bank);
    rig.order_read = true;
  }
}

std::uint8_t norb44_rack_quality(std::span<const float> base, std::uint16_t quality_row) {
  if (quality_row >= base.size()) return kNorb44DefaultQuality;
  const std::int32_t level = common::saturating_nearest<std::int32_t>(base[quality_row]);
  if (level == 0) return 0;
  return level == 2 ? 2 : 1;
}

float norb44_rack_tempo(double tempo) { return tempo > 0.0 ? static_cast<float>(tempo) : 120.0f; }

pellam::FxContext norb44_rack_context(const Norb44Rig& rig, std::span<const float> base, double tempo) {
  return pellam::FxContext{static_cast<float>(rig.sample_rate), norb44_rack_tempo(tempo),
                           norb44_rack_quality(base, rig.quality_row)};
}

void norb44_run_part_rack(Norb44Rig& rig, std::size_t part, const pellam::BankView& bank,
                          const pellam::FxContext& context, std::span<float> left, std::span<float> right,
                          double gain_left, double gain_right) {
  norb44_rig_prepare(rig, bank);
  rig.rack.run_chain(part == 0 ? 0 : 1, bank, context, left, right);
  for (float& sample : left) sample = static_cast<float>(static_cast<double>(sample) * gain_left);
  for (float& sample : right) sample = static_cast<float>(static_cast<double>(sample) * gain_right);
}

}  // namespace engine
