/*
 * Looks up a modal source's rows by key and later turns their bank values into the record for one
 * block. Binding yields slots and choice counts, and resolving reads the bank only through those
 * slots, so a successful bind has to come first. Resolving also brings the values into range.
 */
#include "engine/pellam/pellam-engines/modal_params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/pellam/pellam-engines/checked_row.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {

std::optional<ModalRows> bind_modal_rows(const ParamTableView& table, std::uint8_t part, unsigned source) {
  if (source < 1 || source > 3) return std::nullopt;
  const std::string prefix = source_row_prefix(part, "md", source);
  RowBinder binder(table);
  ModalRows rows;
  rows.type = binder.row(prefix + "type");
  rows.exc = binder.row(prefix + "exc");
  // Both slots must be known to be bound before the table is asked for their choice counts.
  if (!binder.complete()) return std::nullopt;
  rows.type_choices = table.choice_count(rows.type);
  rows.exc_choices = table.choice_count(rows.exc);
  rows.modes = binder.row(prefix + "modes");
  rows.decay = binder.row(prefix + "decay");
  rows.bright = binder.row(prefix + "bright");
  rows.damp = binder.row(prefix + "damp");
  rows.a4 = binder.row("tun.a4");
  rows.quality = binder.row("out.quality");
  if (!binder.complete()) return std::nullopt;
  return rows;
}

ModalExtras resolve_modal_extras(const ModalRows& rows, const BankView& bank, std::uint8_t unison, float width,
                                 float width_offset) {
  // The second cap holds even when the table lists more choices than the engine has: ModalTables
  // has four bodies, so 3 is the highest body index.
  const auto choice = [&bank](std::uint16_t slot, std::uint32_t count, std::uint32_t most) {
    return std::min(limited_choice(bank_read_whole(bank, slot), count), most);
  };
  ModalExtras out;
  out.body = static_cast<std::uint8_t>(choice(rows.type, rows.type_choices, 3));
  out.exciter = static_cast<std::uint8_t>(choice(rows.exc, rows.exc_choices, 7));
  // A stored 0 becomes 8 modes and 500 becomes 128, which is kModalModes, the size of the engine's
  // per-mode arrays.
  out.modes = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(bank_read_whole(bank, rows.modes), 8, 128));
  out.decay = clamp_or(bank_read(bank, rows.decay), 0.01f, 20.0f, 0.01f);
  out.bright = clamp_or(bank_read(bank, rows.bright), 0.0f, 1.0f, 0.5f);
  out.damp = clamp_or(bank_read(bank, rows.damp), 0.0f, 1.0f, 0.0f);
  out.a4 = clamp_or(bank_read(bank, rows.a4), 300.0f, 600.0f, 440.0f);
  out.spread1 = clamp_or(width, 0.0f, 1.0f, 0.0f);
  out.spread2 = clamp_or(width_offset, -1.0f, 1.0f, 0.0f);
  out.unison = std::max<std::uint8_t>(unison, 1);
  out.quality = static_cast<std::uint8_t>(std::min<std::uint32_t>(bank_read_whole(bank, rows.quality), 2));
  return out;
}

}  // namespace pellam
