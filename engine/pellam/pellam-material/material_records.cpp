#include "engine/pellam/pellam-material/material_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <string_view>
#include <system_error>

namespace pellam {

void PlainJobContext::set_progress(float fraction) {
  // NaN fails both comparisons and lands on 0.
  const float stored = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  progress_.store(stored, std::memory_order_relaxed);
}

namespace {

// to_chars into a buffer that grows until the text fits.
template <class... Format>
std::string chars_of(Format... format) {
  std::string text(64, '\0');
  for (;;) {
    const auto written = std::to_chars(text.data(), text.data() + text.size(), format...);
    if (written.ec == std::errc()) {
      text.resize(static_cast<std::size_t>(written.ptr - text.data()));
      return text;
    }
    text.resize(2 * text.size());
  }
}

// The exact binary value correctly rounded to `decimals` places, an exact
// tie to the even digit.
std::string fixed_decimal_text(double value, int decimals) {
  return chars_of(value, std::chars_format::fixed, std::max(decimals, 0));
}

struct MaterialErrorText {
  std::string operator()(const MaterialError::NotBuilt&) const { return "not built"; }
  std::string operator()(const MaterialError::Unreadable& e) const { return "unreadable: " + e.message; }
  std::string operator()(const MaterialError::OverLimit& e) const { return "over a limit: " + e.message; }
  std::string operator()(const MaterialError::Duration& e) const {
    // The limit is divided in single precision and written in the shortest
    // form that reads back, so 600 s shows as "10".
    const float limit_minutes = e.limit / 60.0f;
    return fixed_decimal_text(e.seconds / 60.0, 1) + " minutes is over the " + chars_of(limit_minutes) + " minute limit";
  }
  std::string operator()(const MaterialError::Size& e) const {
    return "importing " + byte_size_text(e.adding) + " would take the Sound's Materials to " + byte_size_text(e.bytes) +
           ", over the " + byte_size_text(e.limit) + " limit";
  }
  std::string operator()(const MaterialError::Zones& e) const {
    return chars_of(e.zones) + " zones is over the limit of " + chars_of(e.limit);
  }
  std::string operator()(const MaterialError::Cancelled&) const { return "cancelled"; }
};

}  // namespace

std::string MaterialError::to_text() const { return std::visit(MaterialErrorText{}, value); }

std::string trim_decimal_text(double value, int decimals) {
  std::string text = fixed_decimal_text(value, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string byte_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  const auto count = static_cast<double>(bytes);
  if (bytes < kKiB) return chars_of(bytes) + " B";
  if (bytes < kMiB) return trim_decimal_text(count / static_cast<double>(kKiB), 1) + " KiB";
  if (bytes < kGiB) return trim_decimal_text(count / static_cast<double>(kMiB), 1) + " MiB";
  return trim_decimal_text(count / static_cast<double>(kGiB), 2) + " GiB";
}

namespace {

// The fixed part of an analysis record, whatever its lists hold.
constexpr std::uint64_t kAnalysisRecordBytes = 160;
constexpr std::uint64_t kMaterialRecordBytes = 64;
constexpr std::uint64_t kZoneBytes = 40;
constexpr std::uint64_t kAnalysisEntryBytes = 12;

struct MaterialPayloadBytes {
  std::uint64_t operator()(const Table& table) const {
    std::uint64_t samples = 0;
    for (const auto& level : table.levels) samples += level.size();
    return 4 * samples;
  }
  std::uint64_t operator()(const Recording& recording) const { return 4 * std::uint64_t{recording.samples.size()}; }
  std::uint64_t operator()(const ZoneSet& zone_set) const { return kZoneBytes * std::uint64_t{zone_set.zones.size()}; }
};

// The analysis counts its spectrum frames as its f32 runs and its partials
// (three f32 each) as its 12-byte entries; the sound vector is a fixed part
// of the record.
std::uint64_t analysis_bytes(const SoundAnalysis& analysis) {
  const std::uint64_t spectrum_values = std::uint64_t{analysis.frames.size()} * kSpectrumBins;
  return kAnalysisRecordBytes + 4 * spectrum_values + kAnalysisEntryBytes * std::uint64_t{analysis.partials.size()};
}

}  // namespace

std::uint64_t material_memory_estimate(const Material& material) {
  std::uint64_t bytes = std::visit(MaterialPayloadBytes{}, material.payload) + kMaterialRecordBytes;
  if (material.analysis) bytes += analysis_bytes(*material.analysis);
  return bytes;
}

std::vector<const Recording*> recordings_of(const std::vector<MaterialRef>& materials) {
  std::vector<const Recording*> recordings;
  recordings.reserve(materials.size());
  for (const MaterialRef& material : materials) {
    const Recording* recording = material ? material->recording() : nullptr;
    if (recording == nullptr) {
      // Only decoded files reach here, and those are Recordings: anything
      // else is a broken invariant, not a user's error.
      const std::string text = MaterialError::unreadable("that is not a Recording").to_text();
      std::fprintf(stderr, "recordings_of: %s\n", text.c_str());
      std::abort();
    }
    recordings.push_back(recording);
  }
  return recordings;
}

}  // namespace pellam
