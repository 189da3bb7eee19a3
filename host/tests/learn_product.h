#pragma once
// A small instrument for the session, learn and report tests: a cutoff, the
// controller defaults (mod wheel, bend, aftertouch), a choice and a service
// row that no controller may move.

#include <span>
#include <string>
#include <vector>

#include "host/product.h"
#include "host/tests/test_rows.h"

namespace host::testing {

inline ParamDesc learn_row(std::uint32_t id, std::string key, double min, double max, double def,
                           std::string group = "voice") {
  return make_row(id, std::move(key), min, max, def, ParamKind::Continuous, std::move(group));
}

struct LearnProduct {
  LearnProduct() {
    rows = {learn_row(0, "a_f_cutoff", 0.0, 127.0, 64.0), learn_row(1, "mod_wheel", 0.0, 1.0, 0.0),
            learn_row(2, "bend", -1.0, 1.0, 0.0),        learn_row(3, "aftertouch", 0.0, 1.0, 0.0),
            learn_row(4, "b_f_cutoff", 0.0, 127.0, 64.0), learn_row(5, "midi_thru", 0.0, 1.0, 0.0, "service")};
    descriptor.id = "learn-product";
    descriptor.name = "Learner";
    descriptor.vendor = "Tests";
    descriptor.version = "1.2.3";
    descriptor.url = "https://example.invalid/learner";
    descriptor.kind = 1;
    descriptor.editor_width = 900;
    descriptor.editor_height = 600;
    descriptor.outputs = {"t:out"};
    descriptor.inputs = {"t:note", "t:gate"};
    descriptor.params = [this] { return std::span<const ParamDesc>(rows); };
    descriptor.default_cables = [] { return std::vector<Cable>{}; };
    descriptor.presets = [] { return std::vector<Preset>{}; };
  }
  std::vector<ParamDesc> rows;
  ProductDescriptor descriptor;
};

}  // namespace host::testing
