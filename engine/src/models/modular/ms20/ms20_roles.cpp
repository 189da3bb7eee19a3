/*
 * Finds the patch's roles by module id and works out from two fixed tables what must run before
 * what and where each unit reads the others. The edge table serves both the module pairs for
 * ordering and the readiness check. The link sources are resolved into indices of the voice's flat
 * outputs, and the normalled values are then loaded through those indices.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine {

namespace {

// Indexed by the role's number, so the order has to match Ms20Role: a swap here would bind a
// module to the wrong role.
constexpr std::array<std::string_view, kMs20RoleCount> kMs20RoleIds{
    "kbd", "mg", "vco1", "vco2", "noise", "mix", "vcf", "eg1", "eg2", "sh", "vca", "esp", "out"};

struct Ms20Edge {
  Ms20Role from;
  Ms20Role to;
};

// The instrument's signal flow: what each unit reads of another must have
// run first in the sample.
constexpr std::array<Ms20Edge, 21> kMs20Edges{{
    {Ms20Role::Kbd, Ms20Role::Vco1},  {Ms20Role::Kbd, Ms20Role::Vco2},  {Ms20Role::Kbd, Ms20Role::Vcf},
    {Ms20Role::Kbd, Ms20Role::Eg1},   {Ms20Role::Kbd, Ms20Role::Eg2},   {Ms20Role::Mg, Ms20Role::Vco1},
    {Ms20Role::Mg, Ms20Role::Vco2},   {Ms20Role::Mg, Ms20Role::Vcf},    {Ms20Role::Mg, Ms20Role::Vca},
    {Ms20Role::Mg, Ms20Role::Sh},     {Ms20Role::Eg1, Ms20Role::Vco1},  {Ms20Role::Eg1, Ms20Role::Vco2},
    {Ms20Role::Eg1, Ms20Role::Vcf},   {Ms20Role::Eg2, Ms20Role::Vca},   {Ms20Role::Noise, Ms20Role::Sh},
    {Ms20Role::Vco1, Ms20Role::Vco2}, {Ms20Role::Vco1, Ms20Role::Mix},  {Ms20Role::Vco2, Ms20Role::Mix},
    {Ms20Role::Mix, Ms20Role::Vcf},   {Ms20Role::Vcf, Ms20Role::Vca},   {Ms20Role::Vca, Ms20Role::Out},
}};

}  // namespace

std::optional<Ms20Roles> ms20_roles(
    const std::function<std::optional<std::uint32_t>(std::string_view id)>& module_of_id) {
  Ms20Roles roles;
  for (std::size_t r = 0; r < kMs20RoleCount; ++r) roles.role[r] = module_of_id(kMs20RoleIds[r]);
  for (const Ms20Role needed : {Ms20Role::Vco1, Ms20Role::Vcf, Ms20Role::Vca, Ms20Role::Out}) {
    if (!roles.at(needed)) return std::nullopt;
  }
  return roles;
}

// Checks only the edges that end at `role`. Vco2 waits for Kbd, Mg, Eg1 and Vco1, less those the
// patch lacks, while Noise has no incoming edge and is ready at once.
bool ms20_role_ready(const Ms20Roles& roles, Ms20Role role, const std::array<bool, kMs20RoleCount>& placed) {
  return std::all_of(kMs20Edges.begin(), kMs20Edges.end(), [&](const Ms20Edge& e) {
    const auto from = static_cast<std::size_t>(e.from);
    return e.to != role || placed[from] || !roles.role[from];
  });
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ms20_normal_edges(const Ms20Roles& roles) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  edges.reserve(kMs20Edges.size());
  for (const Ms20Edge& e : kMs20Edges) {
    const std::optional<std::uint32_t> from = roles.at(e.from);
    const std::optional<std::uint32_t> to = roles.at(e.to);
    // Two roles may resolve to one module; the edge between them would make the module wait for
    // itself, so it is dropped.
    if (from && to && *from != *to) edges.emplace_back(*from, *to);
  }
  return edges;
}

Ms20NormalLinks ms20_normal_links(const Ms20Roles& roles, std::span<const std::uint32_t> output_base,
                                  std::size_t output_count) {
  Ms20NormalLinks links;
  links.has_kbd = roles.at(Ms20Role::Kbd).has_value();
  for (std::size_t k = 0; k < kMs20LinkCount; ++k) {
    links.at[k] = -1;
    const std::optional<std::uint32_t> m = roles.at(kMs20LinkSources[k].role);
    if (!m || *m >= output_base.size()) continue;
    // A module whose outputs start at 7 gives its port 2 at index 9. An index at or past
    // output_count leaves the link at -1, so the read later gives 0 instead of going out of
    // bounds.
    const std::size_t at = std::size_t{output_base[*m]} + kMs20LinkSources[k].port;
    if (at < output_count) links.at[k] = static_cast<std::int32_t>(at);
  }
  return links;
}

Ms20Normals ms20_normals(const Ms20NormalLinks& links, std::span<const double> outputs,
                         const SampleContext& context, double last_sample, double tune) {
  Ms20Normals n;
  n.note_cv = context.note_cv;
  n.voice_gate = context.gate;
  // Without a keyboard the note's values stand in for its own.
  n.kbd_cv = n.note_cv;
  n.kbd_gate = n.voice_gate;
  n.last_sample = last_sample;
  n.tune = tune;
  // KbdCv and KbdGate come just before MgSel in Ms20Link, so starting at MgSel keeps the note's
  // values set above. With a keyboard present they are overwritten, even by 0 if its link is -1.
  const std::size_t first = links.has_kbd ? 0 : static_cast<std::size_t>(Ms20Link::MgSel);
  for (std::size_t k = first; k < kMs20LinkCount; ++k) {
    const std::int32_t at = links.at[k];
    n.*kMs20LinkField[k] = at >= 0 ? outputs[static_cast<std::size_t>(at)] : 0.0;
  }
  return n;
}

Ms20Normals ms20_normals(const Ms20Roles& roles, std::span<const double> outputs,
                         std::span<const std::uint32_t> output_base, const SampleContext& context,
                         double last_sample, double tune) {
  // Resolves the links again on each call; a caller that ticks per sample can hold the links and
  // use the other overload.
  return ms20_normals(ms20_normal_links(roles, output_base, outputs.size()), outputs, context, last_sample, tune);
}

}  // namespace engine
