#include "engine/pellam/pellam-engines/modal_params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/pellam/pellam-engines/checked_row.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {

std::optional<ModalRows> bind_modal_rows(const ParamTableView& table, std::uint8_t part, unsigned source) {
  const std::string prefix = source_row_prefix(part, "md", source);
  const std::array<std::string, 7> keys{prefix + "type",   prefix + "exc",  prefix + "modes", prefix + "decay",
                                        prefix + "bright", prefix + "damp", "tun.a4"};
  std::array<std::uint16_t, 7> slots{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::optional<std::uint16_t> slot = checked_slot(table, keys[i]);
    if (!slot) return std::nullopt;
    slots[i] = *slot;
  }
  return ModalRows{.body = slots[0],
                   .exciter = slots[1],
                   .modes = slots[2],
                   .decay = slots[3],
                   .bright = slots[4],
                   .damp = slots[5],
                   .a4 = slots[6]};
}

ModalExtras resolve_modal_params(const ModalRows& rows, const BankView& bank, std::uint8_t unison, float spread1,
                                 float spread2) {
  ModalExtras out;
  out.body = static_cast<std::uint8_t>(std::min<std::uint32_t>(bank_read_whole(bank, rows.body), 3));
  out.exciter = static_cast<std::uint8_t>(std::min<std::uint32_t>(bank_read_whole(bank, rows.exciter), 7));
  out.modes = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(bank_read_whole(bank, rows.modes), 8, 128));
  out.decay = clamp_or(bank_read(bank, rows.decay), 0.01f, 20.0f, 0.01f);
  out.bright = clamp_or(bank_read(bank, rows.bright), 0.0f, 1.0f, 0.5f);
  out.damp = clamp_or(bank_read(bank, rows.damp), 0.0f, 1.0f, 0.0f);
  out.a4 = clamp_or(bank_read(bank, rows.a4), 300.0f, 600.0f, 440.0f);
  out.spread1 = clamp_or(spread1, 0.0f, 1.0f, 0.0f);
  out.spread2 = clamp_or(spread2, -1.0f, 1.0f, 0.0f);
  out.unison = std::max<std::uint8_t>(unison, 1);
  return out;
}

}  // namespace pellam
