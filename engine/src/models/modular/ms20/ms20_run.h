#pragma once
// A unit run over the frames of a panel's run (Ms20Run), shared by the
// units' own files so that each kind's tick is inlined into its loop.

#include <cstddef>

#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine::ms20_run {

// The normalled values of frame i of the run, each field by name so that
// a unit's loop loads only those its kind reads.
inline void normals_at(const Ms20Run& run, std::size_t i, Ms20Normals& n) {
  const auto at = [&run, i](Ms20Link link) { return run.link[static_cast<std::size_t>(link)][i]; };
  n.kbd_cv = at(Ms20Link::KbdCv);
  n.kbd_gate = at(Ms20Link::KbdGate);
  n.mg_sel = at(Ms20Link::MgSel);
  n.mg_sqr = at(Ms20Link::MgSqr);
  n.eg1_out = at(Ms20Link::Eg1Out);
  n.eg2_out = at(Ms20Link::Eg2Out);
  n.noise_out = at(Ms20Link::NoiseOut);
  n.vco1_wrap = at(Ms20Link::Vco1Wrap);
  n.vco1_out = at(Ms20Link::Vco1Out);
  n.vco1_feed = at(Ms20Link::Vco1Feed);
  n.vco2_feed = at(Ms20Link::Vco2Feed);
  n.mix_out = at(Ms20Link::MixOut);
  n.vcf_out = at(Ms20Link::VcfOut);
  n.vca_out = at(Ms20Link::VcaOut);
  n.last_sample = run.heard != nullptr ? run.heard[i] : 0.0;
}

// tick(state, io, context, normals) for every frame. No output written
// stands for the unit's state, so what it holds stays at hand from frame to
// frame; the io is the loop's own for the run.
template <class Tick>
void frames(Ms20State* __restrict state, const Ms20BlockIo& block_io, const Ms20Run& run, Tick tick) {
  Ms20BlockIo io = block_io;
  Ms20Normals n;
  n.note_cv = run.note_cv;
  n.voice_gate = run.voice_gate;
  n.tune = run.tune;
  SampleContext c = *run.context;
  for (std::size_t i = 0; i < run.frames; ++i) {
    io.out.frame = i;
    normals_at(run, i, n);
    c.drift_ratio = run.drift_ratio[i];
    c.dropout = run.dropout[i];
    tick(*state, io, c, n);
  }
}

}  // namespace engine::ms20_run
