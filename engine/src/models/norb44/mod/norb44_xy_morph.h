#pragma once
// The XY morph made ready for the audio thread. Everything the blend of the
// Sound's Variations needs that does not move with the controls is read
// from the held document once, off the audio thread: per blended row its
// law and range (the row itself), where its current value comes from, its
// value at each corner (or that the corner takes the live value, where no
// base is stored) and the host parameter it writes; per corner the host
// values of its routes. A block then only blends these arrays with the
// current values: no allocation, no lock, no name lookup.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-params/param_row.h"
#include "engine/src/models/norb44/sound/norb44_doc.h"

namespace engine {

inline constexpr std::size_t kNorb44XyRouteSlots = 64;
// No host parameter.
inline constexpr std::uint16_t kNorb44XyNoHost = 0xFFFF;

// One control the blend sets: its host parameter (its index in
// `norb44_rows()`) and value.
struct Norb44XyPair {
  std::size_t control = 0;
  double value = 0.0;
};

// A host parameter as the Sound sees it: its index in `norb44_rows()` and
// whether it is an engine choice, numbered differently on the two sides.
struct Norb44XyHostKey {
  std::uint16_t host = kNorb44XyNoHost;
  bool engine = false;
};

// What the engine side knows of the keys, handed over in plain form so that
// the voice needs none of the Sound commands' code.
struct Norb44XyMorphKeys {
  // Sound key to the host parameter whose value it is read from.
  std::unordered_map<std::string, Norb44XyHostKey> source;
  // Sound key to the host parameter its blended value is written to.
  std::unordered_map<std::string, Norb44XyHostKey> target;
  // Engine numbers: host choice to Sound number, and back.
  double (*sound_engine)(double host_choice) = nullptr;
  double (*host_engine)(double sound_engine) = nullptr;
  // The 192 host values of a list of route rows, by slot (1..64 at
  // positions 0..63) as source, destination and curve.
  std::function<std::array<std::array<double, 3>, kNorb44XyRouteSlots>(const nlohmann::json& rows)> route_values;
  // A live route's whole source, destination and curve numbers after the
  // trip through a route row and back, by the number; kNorb44XyNoHost
  // where the trip drops the route. Their sizes bound the numbers a route
  // takes (0 is never one).
  std::vector<std::uint16_t> source_trip;
  std::vector<std::uint16_t> destination_trip;
  std::vector<std::uint16_t> curve_trip;
};

// A corner's value of a row, or of a route slot: fixed, or the live one.
enum class Norb44XyCornerFrom : std::uint8_t { Fixed, Live };
// Whether a corner holds a route slot.
enum class Norb44XyRouteAt : std::uint8_t { Absent, Present, Live };

struct Norb44XyMorphRow {
  // A row of the state table, which lives as long as the process.
  const pellam::ParamRow* row = nullptr;
  // The current value: read from `source`, renumbered when it is an engine
  // choice and brought into the row; without a source, `fixed_current`.
  Norb44XyHostKey source;
  double fixed_current = 0.0;
  // The current state holds the row; when it does not, every blended value
  // counts as a change.
  bool held = false;
  Norb44XyHostKey target;
  std::array<double, 4> corner{};
  std::array<Norb44XyCornerFrom, 4> from{};
  // A route amount: which corners hold its route.
  bool route_amount = false;
  std::uint8_t route_slot = 0;
  std::array<Norb44XyRouteAt, 4> route_at{};
};

struct Norb44XyRouteCorner {
  std::array<std::array<double, 3>, kNorb44XyRouteSlots> values{};
  std::array<Norb44XyCornerFrom, kNorb44XyRouteSlots> from{};
};

// One route host value in the order the changes list them (key order).
struct Norb44XyRouteKey {
  std::uint16_t host = kNorb44XyNoHost;
  std::uint8_t slot = 0;    // 0..63
  std::uint8_t member = 0;  // 0 source, 1 destination, 2 curve
};

struct Norb44XyMorphTable {
  // The blended rows in key order, the order the changes list them.
  std::vector<Norb44XyMorphRow> rows;
  std::array<Norb44XyRouteCorner, 4> routes{};
  // The host parameters of the route values of each slot.
  std::array<std::array<std::uint16_t, 3>, kNorb44XyRouteSlots> route_hosts{};
  std::vector<Norb44XyRouteKey> route_order;
  std::vector<std::uint16_t> source_trip;
  std::vector<std::uint16_t> destination_trip;
  std::vector<std::uint16_t> curve_trip;
  double (*sound_engine)(double) = nullptr;
  double (*host_engine)(double) = nullptr;
  // The rows of the layers' mixers (kLayerMixKeys order) in `rows`, and
  // whether the document or a corner holds each: one held nowhere stands
  // at unity, as the Sound's own mixer has it.
  std::array<std::size_t, kLayerMixKeys.size()> mix_rows{};
  std::array<bool, kLayerMixKeys.size()> mix_held{};
  // False for a table made from no document: it changes nothing.
  bool ready = false;

  // The most pairs one blend can give.
  std::size_t max_pairs() const { return rows.size() + route_order.size(); }
  // The memory the table holds.
  std::size_t bytes() const;
};

// Off the audio thread: the table of the held (upgraded) Sound document.
// The state table must be set before (the engine's `ensure_state_param_table`).
Norb44XyMorphTable prepare_xy_morph(const nlohmann::json& held, const Norb44XyMorphKeys& keys);

// The blend at (x, y) of the current values by host parameter: writes the
// host values that differ from them into `out` (at most its size), the
// rows' first in key order and then the routes', and returns how many.
// Allocates nothing.
std::size_t apply_prepared_xy_morph(const Norb44XyMorphTable& table, std::span<const double> current, double x,
                                    double y, std::span<Norb44XyPair> out);

// The layers' mixers blended at (x, y): rows no host parameter carries,
// so the pad hands them to the layers rather than to the controls. Unity
// for a table made from no document. Allocates nothing.
std::array<LayerMix, 2> prepared_xy_layer_mix(const Norb44XyMorphTable& table, double x, double y);

// The index in `norb44_rows()` of a host parameter; none for a key the
// table lacks.
std::uint16_t norb44_host_index(std::string_view key);

}  // namespace engine
