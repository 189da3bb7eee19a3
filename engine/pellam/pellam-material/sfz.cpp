#include "engine/pellam/pellam-material/sfz.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/text.h"
#include "common/saturating.h"

namespace pellam {
namespace {

// The opcodes a zone needs; every other name passes without effect.
enum SfzOpcode : std::size_t {
  kSfzSample,
  kSfzDefaultPath,
  kSfzKey,
  kSfzLokey,
  kSfzHikey,
  kSfzPitchKeycenter,
  kSfzLovel,
  kSfzHivel,
  kSfzLoopMode,
  kSfzLoopmodeAlias,
  kSfzLoopStart,
  kSfzLoopstartAlias,
  kSfzLoopEnd,
  kSfzLoopendAlias,
  kSfzTune,
  kSfzVolume,
  kSfzOpcodeCount
};

constexpr std::array<std::string_view, kSfzOpcodeCount> kSfzOpcodeNames{
    "sample",    "default_path", "key",        "lokey",     "hikey",    "pitch_keycenter", "lovel", "hivel",
    "loop_mode", "loopmode",     "loop_start", "loopstart", "loop_end", "loopend",         "tune",  "volume"};

using SfzValues = std::array<std::optional<std::string>, kSfzOpcodeCount>;

// A zone's decibels become a voice's linear gain, 2^(dB / 6.02) in single
// precision, which overflows to inf from about +770 dB. 144 dB each way is
// the span 24-bit audio holds, the floor the decibel conversions keep, and
// far beyond any instrument's own level, so nothing real is changed; at
// +144 dB a full-scale sample is 1.6e7, far from overflow downstream.
constexpr float kSfzVolumeLimit = 144.0f;
// Cents: a tune beyond the 127 semitones of the key range names no pitch a
// zone could play.
constexpr float kSfzTuneLimit = 12'700.0f;

enum class SfzSection { None, Control, Global, Master, Group, Region, Ignored };

// One character of UTF-8 text: its code point and its length in bytes. An
// ill-formed sequence reads as U+FFFD, never whitespace, and the markers the
// reader looks for are all ASCII, which no such sequence swallows.
struct SfzChar {
  char32_t code = 0;
  std::size_t length = 1;
};

SfzChar sfz_char_at(std::string_view text, std::size_t at) {
  std::size_t next = at;
  const char32_t code = common::next_code_point(text, next);
  return {code, next - at};
}

bool sfz_is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::size_t sfz_word_end(std::string_view text, std::size_t at) {
  while (at < text.size() && sfz_is_word_char(text[at])) ++at;
  return at;
}

std::string_view sfz_trim(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size();) {
    const SfzChar c = sfz_char_at(text, at);
    if (!common::is_white_space(c.code)) {
      first = std::min(first, at);
      last = at + c.length;
    }
    at += c.length;
  }
  return first < last ? text.substr(first, last - first) : std::string_view();
}

std::string sfz_ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Comments go before anything else is read, markers found anywhere; a block
// comment keeps its line breaks so the lines after it keep their places.
std::string sfz_strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      const std::size_t close = text.find("*/", at + 2);
      const std::size_t stop = close == std::string_view::npos ? text.size() : close;
      out.append(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                     text.begin() + static_cast<std::ptrdiff_t>(stop), '\n')),
                 '\n');
      at = close == std::string_view::npos ? text.size() : close + 2;
    } else if (text[at] == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      const std::size_t line_end = text.find('\n', at);
      at = line_end == std::string_view::npos ? text.size() : line_end;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

// Where an opcode's value ends: at a line break, at '<', or at whitespace
// after which (past more whitespace on the same line) comes '<' or the next
// opcode. Values may hold spaces ("Grand Piano C4.wav").
std::size_t sfz_value_end(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (text[at] == '\n' || text[at] == '<') return at;
    const SfzChar c = sfz_char_at(text, at);
    if (!common::is_white_space(c.code)) {
      at += c.length;
      continue;
    }
    std::size_t next = at + c.length;
    while (next < text.size() && text[next] != '\n') {
      const SfzChar more = sfz_char_at(text, next);
      if (!common::is_white_space(more.code)) break;
      next += more.length;
    }
    if (next < text.size()) {
      const std::size_t word_end = sfz_word_end(text, next);
      if (text[next] == '<' || (word_end > next && word_end < text.size() && text[word_end] == '=')) return at;
    }
    at = next;
  }
  return text.size();
}

// Decimal floating-point text as single-precision parsing accepts it: an
// optional sign, digits with an optional fraction and exponent, or "inf",
// "infinity" and "nan" in any case.
std::optional<float> sfz_number(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string lower = sfz_ascii_lower(body);
  if (lower == "inf" || lower == "infinity") {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (lower == "nan") return std::numeric_limits<float>::quiet_NaN();

  // The grammar is checked here, so the library parser sees nothing else
  // (it would take hexadecimal and "nan(...)" forms, and stop early).
  std::size_t at = 0;
  std::size_t digits = 0;
  // The decimal exponent of the leading digit, to tell an overflow from an
  // underflow when the value is out of range.
  std::int64_t magnitude = 0;
  bool seen_nonzero = false;
  std::size_t integer_digits = 0;
  std::size_t fraction_zeros = 0;
  while (at < body.size() && body[at] >= '0' && body[at] <= '9') {
    if (body[at] != '0' || seen_nonzero) {
      seen_nonzero = true;
      ++integer_digits;
    }
    ++at, ++digits;
  }
  if (at < body.size() && body[at] == '.') {
    ++at;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9') {
      if (!seen_nonzero) {
        if (body[at] == '0') {
          ++fraction_zeros;
        } else {
          seen_nonzero = true;
        }
      }
      ++at, ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    bool exponent_negative = false;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) exponent_negative = body[at++] == '-';
    const std::size_t exponent_start = at;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9') {
      exponent = std::min<std::int64_t>(exponent * 10 + (body[at] - '0'), std::int64_t{1} << 40);
      ++at;
    }
    if (at == exponent_start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (at != body.size()) return std::nullopt;

  float value = 0.0f;
  const auto parsed = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (parsed.ptr != body.data() + body.size()) return std::nullopt;
  if (parsed.ec == std::errc::result_out_of_range) {
    magnitude = (integer_digits > 0 ? static_cast<std::int64_t>(integer_digits) - 1
                                    : -static_cast<std::int64_t>(fraction_zeros) - 1) +
                exponent;
    value = magnitude >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (parsed.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A velocity: limited to 0..127, the fraction dropped; NaN gives 0.
std::uint8_t sfz_velocity(const std::optional<std::string>& value, std::uint8_t otherwise) {
  if (!value) return otherwise;
  const std::optional<float> number = sfz_number(*value);
  if (!number) return otherwise;
  if (std::isnan(*number)) return 0;
  return common::saturating_trunc<std::uint8_t>(std::min(static_cast<double>(*number), 127.0));
}

// A loop position from a name or, when the name is absent, its alias: below
// 0 gives 0, NaN gives 0, the fraction is dropped, the u32 range holds it.
std::optional<std::uint32_t> sfz_position(const SfzValues& values, std::size_t name, std::size_t alias) {
  const std::optional<std::string>& value = values[name] ? values[name] : values[alias];
  if (!value) return std::nullopt;
  const std::optional<float> number = sfz_number(*value);
  if (!number) return std::nullopt;
  return common::saturating_trunc<std::uint32_t>(static_cast<double>(*number));
}

// Whether a value reads as NaN or an infinity.
bool sfz_reads_not_finite(const std::optional<std::string>& value) {
  const std::optional<float> number = value ? sfz_number(*value) : std::nullopt;
  return number && !std::isfinite(*number);
}

// A NaN or infinite tune or volume would reach a voice's pitch or gain and
// stay there: such a value counts as not given, and the region notes it. A
// finite one is limited to +-limit, so the factor a voice makes of it stays
// finite too.
float sfz_float(const std::optional<std::string>& value, std::string_view name, float limit, SfzRegion& region) {
  const std::optional<float> number = value ? sfz_number(*value) : std::nullopt;
  if (number && !std::isfinite(*number)) {
    region.not_finite.emplace_back(name);
    return 0.0f;
  }
  return std::clamp(number.value_or(0.0f), -limit, limit);
}

std::optional<std::uint8_t> sfz_note(const std::optional<std::string>& value) {
  return value ? parse_note_value(*value) : std::nullopt;
}

class SfzReader {
 public:
  std::vector<SfzRegion> read(std::string_view text) {
    const std::string stripped = sfz_strip_comments(text);
    const std::string_view s = stripped;
    std::size_t at = 0;
    while (at < s.size()) {
      const char c = s[at];
      if (c == '<') {
        std::size_t close = at + 1;
        while (close < s.size() && s[close] != '>' && s[close] != '\n') ++close;
        header(sfz_ascii_lower(sfz_trim(s.substr(at + 1, close - at - 1))));
        at = std::min(close + 1, s.size());
      } else if (c == '#') {
        const std::size_t line_end = s.find('\n', at);
        at = line_end == std::string_view::npos ? s.size() : line_end;
      } else if (sfz_is_word_char(c)) {
        const std::size_t word_end = sfz_word_end(s, at);
        if (word_end < s.size() && s[word_end] == '=') {
          const std::size_t value_end = sfz_value_end(s, word_end + 1);
          opcode(sfz_ascii_lower(s.substr(at, word_end - at)), sfz_trim(s.substr(word_end + 1, value_end - word_end - 1)));
          at = value_end;
        } else {
          at = word_end;
        }
      } else {
        at += sfz_char_at(s, at).length;
      }
    }
    close_region();
    return std::move(regions_);
  }

 private:
  void header(const std::string& name) {
    close_region();
    if (name == "control") {
      section_ = SfzSection::Control;
    } else if (name == "global") {
      global_ = {}, master_ = {}, group_ = {};
      section_ = SfzSection::Global;
    } else if (name == "master") {
      master_ = {}, group_ = {};
      section_ = SfzSection::Master;
    } else if (name == "group") {
      group_ = {};
      section_ = SfzSection::Group;
    } else if (name == "region") {
      region_ = {};
      region_open_ = true;
      section_ = SfzSection::Region;
    } else {
      section_ = SfzSection::Ignored;
    }
  }

  void opcode(const std::string& name, std::string_view value) {
    const auto known = std::find(kSfzOpcodeNames.begin(), kSfzOpcodeNames.end(), name);
    if (known == kSfzOpcodeNames.end()) return;
    SfzValues* values = nullptr;
    switch (section_) {
      case SfzSection::Control: values = &control_; break;
      case SfzSection::Global: values = &global_; break;
      case SfzSection::Master: values = &master_; break;
      case SfzSection::Group: values = &group_; break;
      case SfzSection::Region: values = &region_; break;
      case SfzSection::None:
      case SfzSection::Ignored: return;
    }
    (*values)[static_cast<std::size_t>(known - kSfzOpcodeNames.begin())] = std::string(value);
  }

  void close_region() {
    if (!region_open_) return;
    region_open_ = false;
    SfzValues merged = global_;
    for (const SfzValues* later : {&master_, &group_, &region_}) {
      for (std::size_t k = 0; k < kSfzOpcodeCount; ++k) {
        if ((*later)[k]) merged[k] = (*later)[k];
      }
    }
    sfz_emit_region(merged);
  }

  void sfz_emit_region(const SfzValues& values) {
    if (!values[kSfzSample] || values[kSfzSample]->empty()) return;
    SfzRegion region;
    region.sample = control_[kSfzDefaultPath].value_or("") + *values[kSfzSample];
    std::replace(region.sample.begin(), region.sample.end(), '\\', '/');

    const std::optional<std::uint8_t> key = sfz_note(values[kSfzKey]);
    region.lokey = sfz_note(values[kSfzLokey]).value_or(key.value_or(0));
    region.hikey = sfz_note(values[kSfzHikey]).value_or(key.value_or(127));
    region.pitch_keycenter = sfz_note(values[kSfzPitchKeycenter]);
    if (!region.pitch_keycenter) region.pitch_keycenter = key;

    region.lovel = sfz_velocity(values[kSfzLovel], 0);
    region.hivel = sfz_velocity(values[kSfzHivel], 127);
    region.loop_mode = values[kSfzLoopMode] ? values[kSfzLoopMode] : values[kSfzLoopmodeAlias];
    region.loop_start = sfz_position(values, kSfzLoopStart, kSfzLoopstartAlias);
    region.loop_end = sfz_position(values, kSfzLoopEnd, kSfzLoopendAlias);
    // A note reads no "nan" or "inf", so one is not given already; the
    // region still notes it, as it does a tune or volume.
    for (const std::size_t note : {kSfzKey, kSfzLokey, kSfzHikey, kSfzPitchKeycenter}) {
      if (sfz_reads_not_finite(values[note])) region.not_finite.emplace_back(kSfzOpcodeNames[note]);
    }
    region.tune = sfz_float(values[kSfzTune], kSfzOpcodeNames[kSfzTune], kSfzTuneLimit, region);
    region.volume = sfz_float(values[kSfzVolume], kSfzOpcodeNames[kSfzVolume], kSfzVolumeLimit, region);
    regions_.push_back(std::move(region));
  }

  SfzSection section_ = SfzSection::None;
  SfzValues control_, global_, master_, group_, region_;
  bool region_open_ = false;
  std::vector<SfzRegion> regions_;
};

}  // namespace

std::vector<SfzRegion> parse_sfz(std::string_view text) { return SfzReader{}.read(text); }

std::optional<std::uint8_t> parse_note_value(std::string_view value) {
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!whole) return parse_note_name(value, 1);
  // A number is never read as a name, whatever its range.
  std::uint32_t number = 0;
  for (const char c : digits) {
    number = std::min<std::uint32_t>(number * 10 + static_cast<std::uint32_t>(c - '0'), 1000);
  }
  if (negative && number != 0) return std::nullopt;
  if (number > 127) return std::nullopt;
  return static_cast<std::uint8_t>(number);
}

std::optional<std::uint8_t> parse_note_name(std::string_view text, int base) {
  if (text.size() < 2 || text.size() > 5) return std::nullopt;
  int pitch_class = 0;
  switch (text[0]) {
    case 'C': case 'c': pitch_class = 0; break;
    case 'D': case 'd': pitch_class = 2; break;
    case 'E': case 'e': pitch_class = 4; break;
    case 'F': case 'f': pitch_class = 5; break;
    case 'G': case 'g': pitch_class = 7; break;
    case 'A': case 'a': pitch_class = 9; break;
    case 'B': case 'b': pitch_class = 11; break;
    default: return std::nullopt;
  }
  std::string_view rest = text.substr(1);
  int accidental = 0;
  if (text.size() >= 3) {
    if (text[1] == '#') accidental = 1;
    if (text[1] == 'b' || text[1] == 'B') accidental = -1;
    if (accidental != 0) rest.remove_prefix(1);
  }
  const bool below = rest.size() == 2 && rest[0] == '-';
  if (below) rest.remove_prefix(1);
  if (rest.size() != 1 || rest[0] < '0' || rest[0] > '9') return std::nullopt;
  const int octave = below ? -(rest[0] - '0') : rest[0] - '0';
  // The base comes from the caller; keep the sum in range for any base.
  const long long note = accidental + 12LL * (static_cast<long long>(base) + octave) + pitch_class;
  if (note < 0 || note > 127) return std::nullopt;
  return static_cast<std::uint8_t>(note);
}

}  // namespace pellam
