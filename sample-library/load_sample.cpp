// Loading a sample reads only what it uses: the chunk headers and the
// format chunk through a window of the file, then the bytes of the frames
// it decodes. A file that has grown far past what the scan took is never
// read whole, and the answers are those of reading the whole file.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/saturating.h"
#include "platform/platform.h"
#include "sample-library/audition.h"
#include "sample-library/library.h"
#include "sample-library/wav_walk.h"

namespace sample_library {

namespace {

// The first read covers the header of nearly every file at once.
constexpr std::size_t kWindowBytes = 64 * 1024;
// Frames are read and converted in pieces of about this size: a forged
// rate lets the first minute reach the whole file, and no piece of it may
// take more than a few megabytes as floats.
constexpr std::uint64_t kPieceBytes = 256 * 1024;

// Fills `out` from the file's current position until it is full or the
// file ends; the number of bytes read.
std::expected<std::size_t, platform::OsError> read_fully(platform::File& file, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = file.read_some(out.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// The file as a byte source for the header walk, through a window that is
// read again only when the walk leaves it.
class FileWindow final : public wav_walk::ByteSource {
 public:
  explicit FileWindow(platform::File& file) : file_(file) {}

  bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (failure_) return false;
    if (!holds(offset, out.size())) {
      window_.resize(std::max(kWindowBytes, out.size()));
      start_ = offset;
      auto sought = file_.seek(offset);
      auto got = sought ? read_fully(file_, window_) : std::unexpected(sought.error());
      if (!got) {
        failure_ = got.error();
        window_.clear();
        return false;
      }
      window_.resize(*got);
      // The file ended before the bytes asked for: it shrank since its
      // length was taken, which the walk sees as a chunk cut short.
      if (!holds(offset, out.size())) return false;
    }
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(offset - start_), out.size(), out.begin());
    return true;
  }

  const std::optional<platform::OsError>& failure() const { return failure_; }

 private:
  bool holds(std::uint64_t offset, std::size_t size) const {
    return offset >= start_ && offset - start_ <= window_.size() && size <= window_.size() - (offset - start_);
  }

  platform::File& file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t start_ = 0;
  std::optional<platform::OsError> failure_;
};

// Where the frames of a recording go as they are read.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Called once, after the header walk: the header and the number of
  // frames that will be read at most.
  virtual void start(const WavInfo& info, std::uint64_t frames) = 0;
  // Converted samples of whole frames, interleaved, in file order.
  virtual void take(std::span<const float> samples) = 0;
};

// Opens the sample's file, walks its header and hands the frames of at most
// its first minute to `sink`, a piece at a time. The file's length, or the
// error text.
std::expected<std::uint64_t, std::string> read_first_minute(const SampleFile& sample, FrameSink& sink) {
  const std::string& rel = sample.rel;
  const auto os_failure = [&rel](const platform::OsError& error) {
    return std::unexpected(fmt::format("{}: {}", rel, error.message));
  };

  auto file = platform::open_regular_file(sample.path);
  if (!file) return os_failure(file.error());
  const auto total = file->size();
  if (!total) return os_failure(total.error());

  WavInfo info;
  {
    FileWindow window(*file);
    const auto header = wav_walk::read_header(window, *total, *total);
    if (window.failure()) return os_failure(*window.failure());
    if (!header) return std::unexpected(fmt::format("{}: {}", rel, header.error().text()));
    info = *header;
  }

  // At most the first 60 seconds.
  const std::uint64_t limit = common::saturating_u64(static_cast<double>(info.rate) * 60.0);
  const std::uint64_t frame = wav_walk::frame_bytes(info);
  const std::uint64_t frames = std::min(info.frames, limit);
  sink.start(info, frames);

  auto sought = file->seek(info.data_offset);
  if (!sought) return os_failure(sought.error());
  const std::uint64_t piece_frames = std::max<std::uint64_t>(1, kPieceBytes / frame);
  std::vector<std::uint8_t> piece;
  std::vector<float> converted;
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint64_t count = std::min(piece_frames, frames - done);
    piece.resize(count * frame);
    auto got = read_fully(*file, piece);
    if (!got) return os_failure(got.error());
    converted.clear();
    wav_walk::append_samples(info, std::span(piece).first(*got), converted);
    sink.take(converted);
    // A file cut short since its length was taken gives the frames there.
    if (*got < piece.size()) break;
    done += count;
  }
  return *total;
}

class DecodedSink final : public FrameSink {
 public:
  void start(const WavInfo& info, std::uint64_t frames) override {
    decoded.frames = info.frames;
    decoded.rate = info.rate;
    decoded.channels = info.channels;
    decoded.bits = info.bits;
    decoded.is_float = info.is_float;
    decoded.samples.reserve(frames * info.channels);
  }
  void take(std::span<const float> samples) override {
    decoded.samples.insert(decoded.samples.end(), samples.begin(), samples.end());
  }

  DecodedWav decoded;
};

class AuditionSink final : public FrameSink {
 public:
  AuditionSink(std::string name, std::uint32_t rate) : name_(std::move(name)), rate_(rate) {}

  void start(const WavInfo& info, std::uint64_t frames) override {
    info_ = info;
    builder_.emplace(std::move(name_), info.rate, info.channels, rate_, frames);
  }
  void take(std::span<const float> samples) override { builder_->push(samples); }

  const WavInfo& info() const { return info_; }
  AuditionBuffer finish() { return std::move(*builder_).finish(); }

 private:
  std::string name_;
  std::uint32_t rate_ = 0;
  WavInfo info_;
  std::optional<AuditionBuilder> builder_;
};

}  // namespace

std::expected<SampleFile, std::string> Library::sample_file(std::string_view id) const {
  const Entry* found = entry(id);
  if (found == nullptr) return std::unexpected(fmt::format("no sample {}", id));
  const auto path = sample_path(id);
  if (!path) return std::unexpected(fmt::format("{}: the path leaves the samples folder", found->rel));
  return SampleFile{std::string(id), found->rel, found->name, root, *path};
}

std::expected<DecodedWav, std::string> Library::load_sample(std::string_view id) const {
  const auto sample = sample_file(id);
  if (!sample) return std::unexpected(sample.error());
  DecodedSink sink;
  if (auto read = read_first_minute(*sample, sink); !read) return std::unexpected(std::move(read.error()));
  return std::move(sink.decoded);
}

SampleFacts facts_of(const WavInfo& info, const AuditionBuffer& buffer) {
  SampleFacts facts;
  facts.rate = info.rate;
  facts.channels = info.channels;
  facts.bits = info.bits;
  facts.frames = info.frames;
  facts.secs = info.rate == 0 ? 0.0 : static_cast<double>(info.frames) / static_cast<double>(info.rate);
  // Each peak is the loudest sample of its share of the buffer, on the
  // 0 … 1 scale of the rows.
  const std::size_t size = buffer.samples.size();
  const std::size_t count = std::min<std::size_t>(kPeakCount, size);
  facts.peaks.reserve(count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t begin = p * size / count;
    const std::size_t end = (p + 1) * size / count;
    int loudest = 0;
    for (std::size_t i = begin; i < end; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(buffer.samples[i])));
    facts.peaks.push_back(static_cast<float>(loudest) / 32767.0f);
  }
  return facts;
}

std::expected<LoadedAudition, std::string> load_audition(const SampleFile& sample, std::uint32_t rate) {
  AuditionSink sink(sample.name, rate);
  const auto bytes = read_first_minute(sample, sink);
  if (!bytes) return std::unexpected(bytes.error());
  LoadedAudition loaded;
  loaded.buffer = sink.finish();
  loaded.facts = facts_of(sink.info(), loaded.buffer);
  loaded.file_bytes = *bytes;
  return loaded;
}

bool Library::record_facts(const SampleFile& sample, std::uint64_t file_bytes, const SampleFacts& facts) {
  if (sample.root != root) return false;
  // The library's own entry, which this call may change.
  Entry* found = const_cast<Entry*>(entry(sample.id));
  // Facts of a file that is no longer the one the entry lists would be
  // dropped by the next scan anyway; they are not taken.
  if (found == nullptr || found->rel != sample.rel || found->bytes != file_bytes) return false;
  if (found->rate == facts.rate && found->channels == facts.channels && found->bits == facts.bits &&
      found->frames == facts.frames && found->secs == facts.secs && found->peaks == facts.peaks) {
    return false;
  }
  found->rate = facts.rate;
  found->channels = facts.channels;
  found->bits = facts.bits;
  found->frames = facts.frames;
  found->secs = facts.secs;
  found->peaks = facts.peaks;
  return true;
}

}  // namespace sample_library
