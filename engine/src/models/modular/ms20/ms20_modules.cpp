#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine {

std::optional<Ms20Roles> ms20_roles(
    const std::function<std::optional<std::uint32_t>(std::string_view id)>& /*module_of_id*/) {
  return std::nullopt;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ms20_normal_edges(const Ms20Roles& /*roles*/) {
  return {};
}

Ms20Normals ms20_normals(const Ms20Roles& /*roles*/, std::span<const double> /*outputs*/,
                         std::span<const std::uint32_t> /*output_base*/, const SampleContext& /*context*/,
                         double /*last_sample*/, double /*tune*/) {
  return {};
}

Ms20State ms20_state_new(std::string_view /*type*/, std::string_view /*id*/, double /*note*/) { return {}; }

double ms20_module_tick(ModuleKind /*kind*/, Ms20State& /*state*/, const ModuleIo& /*io*/,
                        const SampleContext& /*context*/, const Ms20Normals& /*normals*/) {
  return 0.0;
}

void ms20_set_key_cv(Ms20State& /*state*/, double /*cv*/) {}

std::optional<Ms20EnvelopeView> ms20_envelope_view(const Ms20State& /*state*/) { return std::nullopt; }

SvfBands svf_band_step(SvfState& /*state*/, double /*x*/, double /*cutoff*/, double /*sample_rate*/) {
  return {};
}

}  // namespace engine
