// Loading a sample reads only what it uses: the chunk headers and the
// format chunk through a window of the file, then the bytes of the frames
// it decodes. A file that has grown far past what the scan took is never
// read whole, and the answers are those of reading the whole file.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/saturating.h"
#include "platform/platform.h"
#include "sample-library/library.h"
#include "sample-library/wav_walk.h"

namespace sample_library {

namespace {

// The first read covers the header of nearly every file at once.
constexpr std::size_t kWindowBytes = 64 * 1024;
// Frames are read and converted in pieces of about this size.
constexpr std::uint64_t kPieceBytes = 1024 * 1024;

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

}  // namespace

std::expected<DecodedWav, std::string> Library::load_sample(std::string_view id) const {
  const Entry* found = entry(id);
  if (found == nullptr) return std::unexpected(fmt::format("no sample {}", id));
  const std::string& rel = found->rel;
  const auto path = sample_path(id);
  if (!path) return std::unexpected(fmt::format("{}: the path leaves the samples folder", rel));
  const auto os_failure = [&rel](const platform::OsError& error) {
    return std::unexpected(fmt::format("{}: {}", rel, error.message));
  };

  auto file = platform::open_regular_file(*path);
  if (!file) return os_failure(file.error());
  const auto total = file->size();
  if (!total) return os_failure(total.error());

  FileWindow window(*file);
  const auto info = wav_walk::read_header(window, *total, *total);
  if (window.failure()) return os_failure(*window.failure());
  if (!info) return std::unexpected(fmt::format("{}: {}", rel, info.error().text()));

  // At most the first 60 seconds.
  const std::uint64_t limit = common::saturating_u64(static_cast<double>(info->rate) * 60.0);
  const std::uint64_t frame = wav_walk::frame_bytes(*info);
  const std::uint64_t frames = std::min(info->frames, limit);

  DecodedWav decoded;
  decoded.frames = info->frames;
  decoded.rate = info->rate;
  decoded.channels = info->channels;
  decoded.bits = info->bits;
  decoded.is_float = info->is_float;
  decoded.samples.reserve(frames * info->channels);

  auto sought = file->seek(info->data_offset);
  if (!sought) return os_failure(sought.error());
  const std::uint64_t piece_frames = std::max<std::uint64_t>(1, kPieceBytes / frame);
  std::vector<std::uint8_t> piece;
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint64_t count = std::min(piece_frames, frames - done);
    piece.resize(count * frame);
    auto got = read_fully(*file, piece);
    if (!got) return os_failure(got.error());
    wav_walk::append_samples(*info, std::span(piece).first(*got), decoded.samples);
    // A file cut short since its length was taken gives the frames there.
    if (*got < piece.size()) break;
    done += count;
  }
  return decoded;
}

}  // namespace sample_library
