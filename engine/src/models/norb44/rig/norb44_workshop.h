#pragma once
// The Norb44 voice's work beside the audio thread: route compiles, the
// rig's convolution units, and the modulation states and rigs built ahead
// ("spares") and freed afterwards. In real time a state or rig the plain
// path lets go is parked instead, and the next switch to the full path
// takes it back set to a new one's state, so that switching paths faster
// than the worker runs builds and frees nothing. The audio
// thread and the engine's drain thread share one workshop; the audio side
// never allocates, frees or locks here, the drain side does all of that.
//
// Offline (tools, tests, a host rendering offline) the audio side does the
// work in place instead, which is what waiting for the worker would give:
// the output then never depends on how fast the worker ran.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/src/controls/control.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/core/hand_over.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/rig/norb44_rig.h"

namespace engine {

class Norb44Workshop final : public ModelWorker {
 public:
  // Keeps its own copy of the controls a voice route takes its range from,
  // as the workshop may outlive the engine. Allocates: at setup.
  explicit Norb44Workshop(std::span<const Control> controls);

  // ---- setup, off the audio thread ----
  // The host's rate: a spare for it is built now, so that the first note
  // of the full path takes it.
  void prepare(double sample_rate);

  // ---- the offline flag: true until a host says it renders in real time ----
  void set_offline(bool offline) override { offline_.store(offline, std::memory_order_release); }
  bool offline() const { return offline_.load(std::memory_order_acquire); }

  // ---- worker (the engine's drain thread) ----
  // Frees what was retired, compiles a posted request and builds a missing
  // spare. Allocates, frees and logs.
  void run() override;

  // ---- audio thread ----
  // A modulation state for `sample_rate`: in real time the parked one set
  // back to a new state when it was built for that rate, else the spare
  // when it was, else (offline, or none ready yet) one built here, which
  // allocates.
  std::unique_ptr<Norb44ModState> take_mod_state(double sample_rate);
  // A torn-down state: in real time parked when the park is empty and it
  // can be set back without allocating, else handed to the worker to be
  // freed (offline: freed here).
  void retire_mod_state(std::unique_ptr<Norb44ModState> state);

  // A rig for `sample_rate`, the same way: the parked one set back, else
  // the spare when it was built for that rate, else one built here
  // (allocates). The worker empties its retire room while it plays.
  std::unique_ptr<Norb44Rig> take_rig(double sample_rate);
  // A torn-down rig, parked or handed over the same way (offline: freed
  // here).
  void retire_rig(std::unique_ptr<Norb44Rig> rig);

  // For tests: whether a state and a rig are parked.
  bool state_parked() const { return parked_state_ != nullptr; }
  bool rig_parked() const { return parked_rig_ != nullptr; }

  // The route compile for one block: when `signature` or the state's
  // curves differ from what the state compiled, offline compiles and
  // installs in place; in real time posts the request (once), and installs
  // a finished compile that answers the latest request, the previous routes
  // playing until then. True when a compile was installed.
  bool compile_routes(Norb44ModState& state, const Norb44RouteSignature& signature);

  // The rig's convolution unit for `material` (none: the unit without an
  // impulse), once per block before the rig prepares. Offline it is built
  // and handed over in place; in real time its build is posted to the
  // worker (once) and a finished unit for the wanted material and the rig's
  // rate is handed over, the bound unit playing until then. A finished unit
  // no longer wanted goes back to the worker. True when a unit was handed
  // over.
  bool take_conv(Norb44Rig& rig, const pellam::MaterialRef& material);

  // The ranges the compile reads (for in-place compiles without a workshop).
  std::span<const Control> range_controls() const { return controls_; }

  // For tests: requests posted and not yet answered by an install.
  bool compile_pending() const { return posted_; }
  // For tests: a convolution build asked for and not yet handed over.
  bool conv_pending() const { return conv_posted_ || conv_waiting_; }

 private:
  struct Request {
    Norb44RouteSignature signature{};
    pellam::CurveSetRef curves;
    std::uint64_t serial = 0;
  };
  struct Job {
    std::uint64_t serial = 0;
    pellam::CurveSetRef curves;  // kept alive while the audio side compares it
    Norb44RouteCompile compile;
  };
  struct ConvRequest {
    pellam::MaterialRef material;
    std::optional<pellam::MaterialHash> hash;
    double rate = 0.0;
  };
  struct ConvJob {
    std::optional<pellam::MaterialHash> hash;
    double rate = 0.0;
    pellam::FxUnitPtr unit;
  };
  enum : std::uint8_t { kRequestEmpty = 0, kRequestFull = 1, kRequestReading = 2 };

  // Audio side: a finished job for the latest request, installed.
  bool take_compile(Norb44ModState& state);

  std::vector<Control> controls_;
  std::atomic<bool> offline_{true};
  std::atomic<double> rate_{0.0};  // what the next spare is built for; 0 none yet

  // The mailbox: written by the audio thread while empty, read by the
  // worker while full.
  std::atomic<std::uint8_t> request_state_{kRequestEmpty};
  Request request_;
  SpareSlot<Job> result_;
  RetireSlot<Job> retired_jobs_;

  // Audio side only: the latest request, its signature and curves.
  std::uint64_t serial_ = 0;
  bool posted_ = false;
  bool waiting_to_post_ = false;
  Norb44RouteSignature posted_signature_{};
  const pellam::CurveSet* posted_curves_ = nullptr;

  // The convolution builds: a mailbox of their own, as a route compile
  // and a unit are asked for independently.
  std::atomic<std::uint8_t> conv_request_state_{kRequestEmpty};
  ConvRequest conv_request_;
  SpareSlot<ConvJob> conv_result_;
  RetireSlot<ConvJob> retired_conv_;
  // Audio side only: the unit asked for last, by material and rate.
  bool conv_posted_ = false;
  bool conv_waiting_ = false;
  std::optional<pellam::MaterialHash> conv_hash_;
  double conv_rate_ = 0.0;

  SpareSlot<Norb44ModState> spare_;
  RetireSlot<Norb44ModState> retired_states_;
  // A state never played, for the host's rate: what a parked state is set
  // back to. Built at setup, read by the audio thread only.
  std::unique_ptr<Norb44ModState> fresh_state_;
  // Audio side only: the state the plain path let go last.
  std::unique_ptr<Norb44ModState> parked_state_;
  // A new rig's players, which a parked rig's are set back to.
  std::array<pellam::PatternPlayer, 2> fresh_players_;
  // Audio side only: the rig the plain path let go last. Its retire room
  // is emptied again once it plays.
  std::unique_ptr<Norb44Rig> parked_rig_;

  SpareSlot<Norb44Rig> spare_rig_;
  RetireSlot<Norb44Rig> retired_rigs_;
  // The rig the audio thread plays, whose retire room the worker empties;
  // cleared before the rig is retired, and only the worker frees a rig, so
  // one it still drains stays alive until its own next step.
  std::atomic<Norb44Rig*> live_rig_{nullptr};
};

// The block's route compile with or without a workshop: through it when
// there is one, else (a state made without a model) compiled and installed
// in place with the ranges of `controls`. True when a compile was installed.
bool compile_routes(Norb44ModState& state, Norb44Workshop* workshop, const Norb44RouteSignature& signature,
                    std::span<const Control> controls);

}  // namespace engine
