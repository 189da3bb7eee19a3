/*
 * Decides whether a control name belongs to a model by taking the name apart and comparing the
 * pieces with that model's row tables. Fixed rows are looked up whole; composed names have a head
 * stripped by after(), and the remainder is then tested as a word, a number or a step. The small
 * helpers in the unnamed namespace do the parsing, and the public predicates combine them with the
 * tables. Where several heads are possible, the search usually goes on past a head whose remainder
 * fails, but the keyboard and octet predicates stop at the first head that fits.
 */
#include "engine/src/design/owns_control.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <system_error>

#include "engine/src/tables/clav.h"
#include "engine/src/tables/console.h"
#include "engine/src/tables/copy.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/operator.h"
#include "engine/src/tables/quint.h"
#include "engine/src/tables/spark.h"
#include "engine/src/tables/split.h"
#include "engine/src/tables/stack.h"
#include "engine/src/tables/station.h"
#include "engine/src/tables/steps.h"
#include "engine/src/tables/twin.h"
#include "engine/src/tables/vector.h"

namespace engine {
namespace {

using Words = std::span<const std::string_view>;

constexpr bool in(Words list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// What follows `head`, when the name starts with it.
std::optional<std::string_view> after(std::string_view name, std::string_view head) {
  // A name equal to the head gives an empty view, not nullopt, so callers can tell "nothing left"
  // from "no match".
  if (!name.starts_with(head)) return std::nullopt;
  return name.substr(head.size());
}

// A number written after a name's head: one optional '+', then decimal digits
// only (leading zeros allowed), fitting 64 bits and within [lo, hi]. A lone
// sign, a '-' and anything past the digits do not count.
bool number_in(std::string_view text, std::uint64_t lo, std::uint64_t hi) {
  // The '+' is removed by hand because from_chars does not accept one. "+07" reads as 7, while
  // "++7" and "+-7" still fail in from_chars.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, n);
  // An overflow is reported through ec, and stop == end turns down trailing text such as the "x"
  // in "12x".
  return ec == std::errc{} && stop == end && n >= lo && n <= hi;
}

// head + number, for any of the heads.
bool numbered(std::string_view name, Words heads, std::uint64_t lo, std::uint64_t hi) {
  return std::ranges::any_of(heads, [&](std::string_view head) {
    const auto rest = after(name, head);
    return rest && number_in(*rest, lo, hi);
  });
}

// head + one character the middle test accepts + separator + a word.
template <class Middle>
bool prefixed_word(std::string_view name, std::string_view head, Middle middle, char separator,
                   Words words) {
  const auto rest = after(name, head);
  // The size test must come first: front() and [1] need two characters to exist. With exactly two,
  // the word looked up is empty.
  if (!rest || rest->size() < 2 || !middle(rest->front()) || (*rest)[1] != separator) return false;
  return in(words, rest->substr(2));
}

auto one_of(Words letters) {
  // The span is copied but not the letters behind it, so the list must outlive the returned test.
  // The one-character view points at the parameter c and is used within the call.
  return [letters](char c) { return in(letters, std::string_view(&c, 1)); };
}

// voice id + "_" + a word, for some voice of the table.
template <class Voices, class Id = std::identity>
bool voice_word(std::string_view name, const Voices& voices, Words words, Id id = {}) {
  // A voice whose id fits but whose remainder fails does not end the search, so one id may be the
  // beginning of another. The id argument picks the text from a table entry, and may be a member
  // pointer as for the Copy's pads.
  return std::ranges::any_of(voices, [&](const auto& voice) {
    const auto rest = after(name, std::invoke(id, voice));
    return rest && rest->starts_with('_') && in(words, rest->substr(1));
  });
}

// voice id + "_step_" + a step from 1 to `steps`.
bool voice_step(std::string_view name, Words voices, std::uint64_t steps) {
  return std::ranges::any_of(voices, [&](std::string_view voice) {
    const auto rest = after(name, voice);
    if (!rest) return false;
    const auto step = after(*rest, "_step_");
    // Steps count from 1, so with 16 steps "_step_16" and "_step_01" match, while "_step_0" and
    // "_step_17" do not.
    return step && number_in(*step, 1, steps);
  });
}

}  // namespace

bool grid_owns_control(std::string_view name) {
  return in(kGridMachineNames, name) || voice_word(name, kGridVoices, kGridVoiceWords);
}

bool click_owns_control(std::string_view name) {
  if (in(kClickMachineNames, name) || voice_step(name, kClickLanes, kClickSteps)) return true;
  // Only the rows the voice's panel has: a tom has tune2 and no attack.
  return std::ranges::any_of(kClickVoiceTable, [&](const ClickVoice& voice) {
    const auto rest = after(name, voice.entry.id);
    if (!rest || !rest->starts_with('_')) return false;
    const std::string_view word = rest->substr(1);
    return std::ranges::any_of(kClickRows, [&](const KitRowTemplate<ClickVoice>& row) {
      // A row without a voice_has test applies to every voice; otherwise the row counts only for
      // voices the test accepts.
      return row.row.name == word && (row.voice_has == nullptr || row.voice_has(voice));
    });
  });
}

bool spark_owns_control(std::string_view name) { return in(spark_row_names(), name); }

bool stack_owns_control(std::string_view name) {
  return in(stack_row_names(), name) || numbered(name, kStackGateStepHeads, 1, kStackGateSteps);
}

bool steps_owns_control(std::string_view name) {
  return in(steps_row_names(), name) || voice_word(name, kStepsVoices, kStepsVoiceWords);
}

bool vector_owns_control(std::string_view name) {
  if (in(vector_row_names(), name)) return true;
  if (prefixed_word(name, kVectorOscillatorHead, one_of(kVectorOscillators), '_',
                    kVectorOscillatorWords)) {
    return true;
  }
  // One axis character, then a point number from 1. The emptiness test must precede substr(1),
  // which throws on an empty view; an axis with no number after it fails in number_in.
  if (const auto point = after(name, kVectorPointHead);
      point && !point->empty() && in(kVectorPointAxes, point->substr(0, 1)) &&
      number_in(point->substr(1), 1, kVectorPoints)) {
    return true;
  }
  return std::ranges::any_of(kVectorEnvelopeHeads, [&](std::string_view head) {
    const auto stage = after(name, head);
    return stage && in(kVectorEnvelopeStages, *stage);
  });
}

bool station_owns_control(std::string_view name) {
  if (in(station_panel_names(), name)) return true;
  return std::ranges::any_of(station_parts(), [&](const RowInstance& part) {
    const auto row = after(name, part.name_head);
    return row && in(station_part_row_names(), *row);
  });
}

bool dust_owns_control(std::string_view name) {
  return in(kDustPanelNames, name) || voice_word(name, kDustSources, kDustSourceWords);
}

bool pads_owns_control(std::string_view name) { return in(kPadsRowNames, name); }

bool split_owns_control(std::string_view name) {
  if (in(split_global_names(), name)) return true;
  return std::ranges::any_of(split_parts(), [&](const RowInstance& part) {
    const auto row = after(name, part.name_head);
    return row && in(split_part_row_names(), *row);
  });
}

bool is_keyboard_control(std::string_view name) {
  for (const RowInstance& part : horn_parts()) {
    // The return inside the loop makes the first fitting head final: the shared names are
    // consulted only when no part's head fits. The order of the parts would therefore matter if
    // one head began another.
    if (const auto row = after(name, part.name_head)) return in(horn_part_row_names(), *row);
  }
  return in(horn_shared_names(), name);
}

bool is_common_control(std::string_view name) {
  static constexpr std::string_view kAlsoRead[] = {"resonance", "env_mod", "cutoff", "volume"};
  return in(quint_row_names(), name) || in(kAlsoRead, name);
}

bool is_octet_control(std::string_view name) {
  for (const RowInstance& part : octet_parts()) {
    // As with the keyboard, a fitting part head settles the answer, and the global rows are not
    // tried afterwards.
    if (const auto row = after(name, part.name_head)) return in(octet_part_row_names(), *row);
  }
  return in(octet_global_row_names(), name);
}

bool operator_owns_control(std::string_view name) {
  if (in(operator_instrument_names(), name)) return true;
  return std::ranges::any_of(operator_instances(), [&](const RowInstance& op) {
    const auto row = after(name, op.name_head);
    return row && in(operator_row_names(), *row);
  });
}

bool twin_owns_control(std::string_view name) {
  if (in(twin_panel_names(), name) || in(twin_filter_names(), name) || in(twin_effect_names(), name)) return true;
  return std::ranges::any_of(twin_generators(), [&](const RowInstance& generator) {
    const auto field = after(name, generator.name_head);
    return field && in(twin_envelope_fields(), *field);
  });
}

bool copy_owns_control(std::string_view name) {
  // The pads are table entries, not plain ids, hence the projection to CopyPad::id.
  return in(copy_fixed_names(), name) || voice_word(name, kCopyPads, copy_item_keys(), &CopyPad::id);
}

bool clav_owns_control(std::string_view name) {
  return in(clav_row_names(), name) || numbered(name, kClavPartialHeads, 1, kClavPartials);
}

bool console_owns_control(std::string_view name) {
  return in(console_panel_names(), name) || name == kConsoleTempoName ||
         voice_word(name, kConsoleVoiceKeys, console_voice_words()) ||
         voice_step(name, kConsoleVoiceKeys, kConsoleSteps);
}

bool pin_owns_control(std::string_view name) {
  if (in(kPinVoiceControls, name) || in(pin_panel_row_names(), name)) return true;
  const bool mix_row = std::ranges::any_of(kPinOscillators, [&](const RowInstance& oscillator) {
    const auto row = after(name, oscillator.name_head);
    return row && in(pin_mix_row_names(), *row);
  });
  if (mix_row) return true;
  const auto digits = after(name, "pm");
  // The digits are checked directly rather than through number_in, which would also take a '+' or
  // a different length. "pm0102" passes, "pm102" and "pm+102" do not; the value of the digits is
  // not compared with the matrix's size.
  return digits && digits->size() == 4 && std::ranges::all_of(*digits, [](char c) { return c >= '0' && c <= '9'; });
}

bool song_owns_control(std::string_view name) {
  if (in(kSongVoiceControls, name) || in(song_single_row_names(), name)) return true;
  // The text after the part head must equal a part's key in full; a longer name goes on to the
  // arrangement test below.
  if (const auto part = after(name, kSongPartHead);
      part && std::ranges::find(kSongParts, *part, &SongPart::key) != kSongParts.end()) {
    return true;
  }
  return name.starts_with(kSongArrangementHead);
}

}  // namespace engine
