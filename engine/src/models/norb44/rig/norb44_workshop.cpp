#include "engine/src/models/norb44/rig/norb44_workshop.h"

#include <cstdio>
#include <string>

#include "engine/src/models/norb44/layer/norb44_layer_engines.h"

namespace engine {

namespace {

// The ranges a voice route may read: the controls named like a part's
// voice destination ("a_f_cutoff").
std::vector<Control> workshop_range_controls(std::span<const Control> controls) {
  std::vector<Control> kept;
  for (const Control& control : controls) {
    const std::string_view name = control.name;
    const bool part_key = name.size() > 2 && (name[0] == 'a' || name[0] == 'b') && name[1] == '_';
    if (part_key && voice_destination(name.substr(2))) kept.push_back(control);
  }
  return kept;
}

void workshop_log_refused(const std::vector<std::string>& refused) {
  for (const std::string& line : refused) std::fprintf(stderr, "Norb44 modulation: %s\n", line.c_str());
}

// Compiles and installs where the caller is; the previous plan is freed here.
void workshop_compile_in_place(Norb44ModState& state, const Norb44RouteSignature& signature,
                               std::span<const Control> controls) {
  Norb44RouteCompile compile = compile_route_set(signature, controls, *state.curves);
  workshop_log_refused(compile.refused);
  install_route_compile(state, compile);
}

}  // namespace

Norb44Workshop::Norb44Workshop(std::span<const Control> controls)
    : controls_(workshop_range_controls(controls)), fresh_players_(norb44_rig_players()) {}

void Norb44Workshop::prepare(double sample_rate) {
  const double rate = sample_rate > 0.0 ? sample_rate : 44100.0;
  rate_.store(rate, std::memory_order_release);
  // Parked for another rate: no use any more.
  parked_state_.reset();
  parked_rig_.reset();
  fresh_state_ = std::make_unique<Norb44ModState>(rate, kNorb44ModSeed);
  spare_.put(std::make_unique<Norb44ModState>(rate, kNorb44ModSeed));
  spare_rig_.put(std::make_unique<Norb44Rig>(rate));
}

void Norb44Workshop::run() {
  if (Norb44Rig* live = live_rig_.load(std::memory_order_acquire)) norb44_rig_drain_retired(*live);
  retired_rigs_.drain();
  retired_states_.drain();
  retired_jobs_.drain();
  retired_conv_.drain();

  std::uint8_t full = kRequestFull;
  if (request_state_.compare_exchange_strong(full, kRequestReading, std::memory_order_acq_rel)) {
    const Norb44RouteSignature signature = request_.signature;
    pellam::CurveSetRef curves = std::move(request_.curves);
    const std::uint64_t serial = request_.serial;
    request_state_.store(kRequestEmpty, std::memory_order_release);

    auto job = std::make_unique<Job>();
    job->serial = serial;
    job->compile = compile_route_set(signature, controls_, curves ? *curves : empty_curve_set());
    job->curves = std::move(curves);
    workshop_log_refused(job->compile.refused);
    // An answer the audio thread has not taken yet is outdated by this one.
    result_.put(std::move(job));
  }

  std::uint8_t conv_full = kRequestFull;
  if (conv_request_state_.compare_exchange_strong(conv_full, kRequestReading, std::memory_order_acq_rel)) {
    // Moved out, so the material's last reference (if this is it) goes
    // here, not where the audio thread writes the next request.
    pellam::MaterialRef material = std::move(conv_request_.material);
    auto job = std::make_unique<ConvJob>();
    job->hash = conv_request_.hash;
    job->rate = conv_request_.rate;
    conv_request_state_.store(kRequestEmpty, std::memory_order_release);
    job->unit = build_conv_unit(std::move(material), job->rate);
    conv_result_.put(std::move(job));
  }

  const double rate = rate_.load(std::memory_order_acquire);
  if (rate > 0.0 && !spare_.ready()) spare_.put(std::make_unique<Norb44ModState>(rate, kNorb44ModSeed));
  if (rate > 0.0 && !spare_rig_.ready()) spare_rig_.put(std::make_unique<Norb44Rig>(rate));
}

std::unique_ptr<Norb44Rig> Norb44Workshop::take_rig(double sample_rate) {
  const double rate = sample_rate > 0.0 ? sample_rate : 44100.0;
  rate_.store(rate, std::memory_order_release);
  if (!offline() && parked_rig_ && parked_rig_->sample_rate == rate) {
    norb44_rig_reset(*parked_rig_, fresh_players_);
    live_rig_.store(parked_rig_.get(), std::memory_order_release);
    return std::move(parked_rig_);
  }
  std::unique_ptr<Norb44Rig> rig = spare_rig_.take();
  if (!rig || rig->sample_rate != rate) {
    retire_rig(std::move(rig));
    // None ready for this rate (a toggle faster than the worker): built here.
    rig = std::make_unique<Norb44Rig>(rate);
  }
  live_rig_.store(rig.get(), std::memory_order_release);
  return rig;
}

void Norb44Workshop::retire_rig(std::unique_ptr<Norb44Rig> rig) {
  if (!rig) return;
  if (live_rig_.load(std::memory_order_acquire) == rig.get()) live_rig_.store(nullptr, std::memory_order_release);
  if (offline()) {
    rig.reset();
    return;
  }
  if (!parked_rig_ && norb44_rig_resettable(*rig)) {
    parked_rig_ = std::move(rig);
    return;
  }
  retired_rigs_.give(std::move(rig));
}

std::unique_ptr<Norb44ModState> Norb44Workshop::take_mod_state(double sample_rate) {
  const double rate = sample_rate > 0.0 ? sample_rate : 44100.0;
  // The worker builds the next spare for the rate asked for last.
  rate_.store(rate, std::memory_order_release);
  if (!offline() && parked_state_ && fresh_state_ && parked_state_->sample_rate == static_cast<float>(rate) &&
      fresh_state_->sample_rate == parked_state_->sample_rate) {
    reset_mod_state(*parked_state_, *fresh_state_);
    return std::move(parked_state_);
  }
  std::unique_ptr<Norb44ModState> spare = spare_.take();
  if (spare && spare->sample_rate == static_cast<float>(rate)) return spare;
  retire_mod_state(std::move(spare));
  // None ready for this rate (a toggle faster than the worker, or offline
  // before any): built here.
  return std::make_unique<Norb44ModState>(rate, kNorb44ModSeed);
}

void Norb44Workshop::retire_mod_state(std::unique_ptr<Norb44ModState> state) {
  if (!state) return;
  if (offline()) {
    state.reset();
    return;
  }
  if (!parked_state_ && fresh_state_ && mod_state_resettable(*state, *fresh_state_)) {
    parked_state_ = std::move(state);
    return;
  }
  retired_states_.give(std::move(state));
}

bool Norb44Workshop::take_compile(Norb44ModState& state) {
  std::unique_ptr<Job> job = result_.take();
  if (!job) return false;
  if (!posted_ || job->serial != serial_) {
    retired_jobs_.give(std::move(job));
    return false;
  }
  posted_ = false;
  job->compile.compiled = install_route_compile(state, job->compile);
  retired_jobs_.give(std::move(job));
  return true;
}

bool Norb44Workshop::compile_routes(Norb44ModState& state, const Norb44RouteSignature& signature) {
  if (offline()) {
    if (!routes_changed(state, signature)) return false;
    // An answer still on its way is for a request this compile outdates.
    ++serial_;
    posted_ = false;
    waiting_to_post_ = false;
    workshop_compile_in_place(state, signature, controls_);
    return true;
  }

  if (!routes_changed(state, signature)) {
    // Back to what is installed: an answer on its way is not wanted.
    posted_ = false;
    waiting_to_post_ = false;
    return take_compile(state);
  }
  const bool same_request =
      (posted_ || waiting_to_post_) && posted_signature_ == signature && posted_curves_ == state.curves.get();
  if (!same_request) {
    ++serial_;
    posted_ = false;
    waiting_to_post_ = true;
    posted_signature_ = signature;
    posted_curves_ = state.curves.get();
  }
  if (waiting_to_post_) {
    std::uint8_t empty = kRequestEmpty;
    // While the worker holds an older request, this one waits for the
    // next block; writing into a slot the worker has emptied frees nothing.
    if (request_state_.compare_exchange_strong(empty, kRequestReading, std::memory_order_acq_rel)) {
      request_.signature = signature;
      request_.curves = state.curves;
      request_.serial = serial_;
      request_state_.store(kRequestFull, std::memory_order_release);
      waiting_to_post_ = false;
      posted_ = true;
    }
  }
  return take_compile(state);
}

bool Norb44Workshop::take_conv(Norb44Rig& rig, const pellam::MaterialRef& material) {
  std::optional<pellam::MaterialHash> wanted;
  if (material) wanted = material->content_hash;
  if (offline() || wanted == rig.conv_hash) {
    // Nothing to wait for: a unit still on its way is not wanted.
    conv_posted_ = false;
    conv_waiting_ = false;
    retired_conv_.give(conv_result_.take());
    if (wanted == rig.conv_hash) return false;
    // Offline: what waiting for the worker would give, in place.
    set_conv_material(rig, material);
    return true;
  }

  const bool same_request = (conv_posted_ || conv_waiting_) && conv_hash_ == wanted && conv_rate_ == rig.sample_rate;
  if (!same_request) {
    conv_posted_ = false;
    conv_waiting_ = true;
    conv_hash_ = wanted;
    conv_rate_ = rig.sample_rate;
  }
  if (conv_waiting_) {
    std::uint8_t empty = kRequestEmpty;
    // The worker moved the last material out: copying this one in frees
    // nothing.
    if (conv_request_state_.compare_exchange_strong(empty, kRequestReading, std::memory_order_acq_rel)) {
      conv_request_.material = material;
      conv_request_.hash = wanted;
      conv_request_.rate = rig.sample_rate;
      conv_request_state_.store(kRequestFull, std::memory_order_release);
      conv_waiting_ = false;
      conv_posted_ = true;
    }
  }

  std::unique_ptr<ConvJob> job = conv_result_.take();
  if (!job) return false;
  // Built for a material (or a rig's rate) asked for earlier: stale.
  if (job->hash != wanted || job->rate != rig.sample_rate) {
    retired_conv_.give(std::move(job));
    return false;
  }
  conv_posted_ = false;
  conv_waiting_ = false;
  set_conv_material(rig, wanted, std::move(job->unit));
  retired_conv_.give(std::move(job));
  return true;
}

bool compile_routes(Norb44ModState& state, Norb44Workshop* workshop, const Norb44RouteSignature& signature,
                    std::span<const Control> controls) {
  if (workshop != nullptr) return workshop->compile_routes(state, signature);
  if (!routes_changed(state, signature)) return false;
  workshop_compile_in_place(state, signature, controls);
  return true;
}

}  // namespace engine
