/*
 * Checks the way from a library entry to its sound: load_sample decodes a recording to floats,
 * load_audition turns one into a buffer for the player. Most tests write WAV files into a
 * SampleFolder, build a Library by hand with entry_of and library_of instead of scanning, and load
 * by id. Where a second path to the result exists it supplies the expected value: wav_decode over
 * the whole file for load_sample, make_audition over the decoded recording for load_audition. Two
 * tests stretch a tiny file to a huge length and bound the heap used, and others cover how facts
 * are computed and recorded.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "engine/src/tests/heap_calls.h"
#include "platform/platform.h"
#include "sample-library/library.h"
#include "sample-library/tests/wav_bytes.h"

using common::test_support::error_of;

namespace sample_library {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Chunk;
using testing::fmt_body;
using testing::put16;
using testing::put32;
using testing::wav_file;

// A sample folder inside a fresh test folder, so that paths can climb out
// of it to a file that is really there.
class SampleFolder {
 public:
  // folder_ is constructed before this body runs, so root() already has a parent folder to build
  // on.
  SampleFolder() { fs::create_directories(root()); }
  const fs::path& outer() const { return folder_.path(); }
  fs::path root() const { return outer() / "samples"; }
  // The path counts from the outer folder, not from root(): "samples/a.wav" lands inside the
  // library, "outside.wav" beside it. The full path comes back for tests that go on to resize the
  // file.
  fs::path write(const fs::path& at, const Bytes& bytes) const {
    testing::write_bytes(outer() / at, bytes);
    return outer() / at;
  }

 private:
  testing::TestFolder folder_;
};

// Sets just the id and the path. A test that depends on the name or the listed size must set it
// itself.
Entry entry_of(std::string id, std::string rel) {
  Entry entry;
  entry.id = std::move(id);
  entry.rel = std::move(rel);
  return entry;
}

// Fills the root and the entries directly, with no scan, so an entry may name a file that is
// missing, broken or outside the folder.
Library library_of(const SampleFolder& folder, std::vector<Entry> entries) {
  Library library;
  library.root = folder.root();
  library.entries = std::move(entries);
  return library;
}

// A 16-bit PCM file with a 44-byte header and frames * channels samples. The values step by 7919
// and wrap at 65536 (0, 7919, 15838, and 5735 for the tenth), so neighbouring samples differ and a
// shifted read would show.
Bytes pcm16(std::uint16_t channels, std::uint32_t rate, std::size_t frames) {
  Bytes data;
  for (std::size_t i = 0; i < frames * channels; ++i) put16(data, static_cast<std::uint16_t>(i * 7919));
  return wav_file({{"fmt ", fmt_body(1, channels, rate, 16), {}}, {"data", data, {}}});
}

TEST(LoadSample, EachFailureEndsInItsText) {
  SampleFolder folder;
  folder.write("samples/aiff.aif", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'});
  Bytes cut = pcm16(1, 44100, 10);
  // Ten mono frames make 64 bytes. The format chunk's body takes bytes 20 to 35, so a cut at 30
  // leaves 10 of its 16 bytes.
  cut.resize(30);
  folder.write("samples/cut.wav", cut);
  folder.write("samples/adpcm.wav", wav_file({{"fmt ", fmt_body(2, 1, 44100, 4), {}}, {"data", {1, 2}, {}}}));
  folder.write("outside.wav", pcm16(1, 44100, 10));
  folder.write("samples/kit/outside.wav", pcm16(1, 44100, 10));
  fs::create_directories(folder.root() / "a folder.wav");
  // The expected text for this path is asked of open_regular_file itself, since the message for a
  // missing file may differ between systems.
  const fs::path missing = folder.root() / "missing.wav";

  struct Case {
    const char* name;
    std::string rel;
    std::string text;
  };
  // The full relative path, exactly as the entry spells it, stands before this text; for the empty
  // path nothing does.
  const std::string leaves = ": the path leaves the samples folder";
  const Case cases[] = {
      {"missing", "missing.wav", "missing.wav: " + error_of(platform::open_regular_file(missing)).message},
      {"a folder", "a folder.wav", "a folder.wav: " + std::string(platform::kNotRegularFile)},
      {"AIFF", "aiff.aif", "aiff.aif: not a WAV file"},
      {"cut inside the format", "cut.wav", "cut.wav: the file ends inside a chunk"},
      {"ADPCM", "adpcm.wav", "adpcm.wav: unsupported: format tag 2, 4 bits"},
      // The paths that climb out or start elsewhere are refused before any
      // file is opened, even where one is there.
      {"parent", "../outside.wav", "../outside.wav" + leaves},
      {"parent inside a path", "kit/../../outside.wav", "kit/../../outside.wav" + leaves},
      {"parent with backslashes", "kit\\..\\..\\outside.wav", "kit\\..\\..\\outside.wav" + leaves},
      {"absolute", (folder.outer() / "outside.wav").generic_string(),
       (folder.outer() / "outside.wav").generic_string() + leaves},
      {"drive", "C:outside.wav", "C:outside.wav" + leaves},
      {"share", "\\\\server\\share\\outside.wav", "\\\\server\\share\\outside.wav" + leaves},
      {"no path", "", leaves},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One entry under a fixed id for each case, so that the path is the only thing that varies.
    const Library library = library_of(folder, {entry_of("00000000000000aa", c.rel)});
    const auto loaded = library.load_sample("00000000000000aa");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.text);
  }

  // An unknown id is reported by the id alone, as there is no entry to take a path from.
  const Library library = library_of(folder, {entry_of("00000000000000aa", "aiff.aif")});
  const auto unknown = library.load_sample("00000000000000ab");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "no sample 00000000000000ab");
}

// Ids are not unique by construction, so the order of entries decides. The first file is mono with
// 3 frames and gives 3 samples; had the second entry with id "1" won, there would be 2 channels
// and 10 samples.
TEST(LoadSample, TheFirstEntryWithTheIdIsLoaded) {
  SampleFolder folder;
  folder.write("samples/kit/one.wav", pcm16(1, 8000, 3));
  folder.write("samples/two.wav", pcm16(2, 8000, 5));
  const Library library =
      library_of(folder, {entry_of("1", "kit/one.wav"), entry_of("1", "two.wav"), entry_of("2", "two.wav")});
  const auto one = library.load_sample("1");
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(one->channels, 1);
  EXPECT_EQ(one->samples.size(), 3u);
}

// What loading gives is what decoding the whole file with a minute's limit
// gives, whatever lies before the data and however far the data reaches.
TEST(LoadSample, GivesWhatDecodingTheWholeFileGives) {
  Bytes big_list(200 * 1024, 'x');
  // 12,000 bytes that each case reads in its own format: 3000 frames at 4 bytes a frame, 4000 at 3
  // bytes, 6000 at 2 and 12,000 at 1. The product wraps at 32 bits, which spreads the values over
  // all four bytes.
  Bytes frames;
  for (int i = 0; i < 3000; ++i) put32(frames, static_cast<std::uint32_t>(i) * 2654435761u);
  Bytes ninety;  // 90 s of stereo 16-bit at 48,000 Hz
  {
    ninety = wav_file({{"fmt ", fmt_body(1, 2, 48000, 16), {}}});
    // The data chunk is appended by hand: its tag, its size in bytes, then the samples. 90 s *
    // 48,000 frames * 4 bytes is 17,280,000 bytes.
    ninety.insert(ninety.end(), {'d', 'a', 't', 'a'});
    put32(ninety, 90u * 48000 * 4);
    for (std::uint32_t i = 0; i < 90u * 48000 * 2; ++i) put16(ninety, static_cast<std::uint16_t>(i * 31));
  }
  // RIFF pads a chunk of odd size with one byte. A reader that stepped over only the 3 bytes of
  // this one would look for the format chunk one byte too early.
  Bytes odd_chunk_first = wav_file({{"junk", {1, 2, 3}, {}}, {"fmt ", fmt_body(1, 1, 44100, 24), {}}, {"data", frames, {}}});
  struct Case {
    const char* name;
    Bytes bytes;
    // Frames the data holds, which the result reports in full even when fewer are decoded.
    std::uint64_t frames;
    // Frames really decoded, at most rate * 60: all 3000 when the file is shorter than a minute,
    // 60 of 3000 at one hertz, 2,880,000 of 4,320,000 for ninety seconds.
    std::uint64_t decoded;
  };
  const Case cases[] = {
      {"a chunk larger than the first read before the format",
       wav_file({{"LIST", big_list, {}}, {"fmt ", fmt_body(1, 2, 44100, 16), {}}, {"data", frames, {}}}), 3000, 3000},
      {"a chunk larger than the first read after the format",
       wav_file({{"fmt ", fmt_body(3, 1, 8000, 32), {}}, {"LIST", big_list, {}}, {"data", frames, {}}}), 3000, 3000},
      {"an odd chunk first", odd_chunk_first, 4000, 4000},
      {"data size left 0", wav_file({{"fmt ", fmt_body(1, 1, 11025, 8), {}}, {"data", frames, 0u}}), 12000, 12000},
      {"data size beyond the file", wav_file({{"fmt ", fmt_body(1, 1, 11025, 16), {}}, {"data", frames, 1000000u}}),
       6000, 6000},
      {"a minute of one hertz", wav_file({{"fmt ", fmt_body(1, 1, 1, 32), {}}, {"data", frames, {}}}), 3000, 60},
      {"ninety seconds", ninety, 4320000, 2880000},
  };
  SampleFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("samples/file.wav", c.bytes);
    const Library library = library_of(folder, {entry_of("aa", "file.wav")});
    const auto loaded = library.load_sample("aa");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // The limit is a count of frames. The rate is widened first, because a 32-bit product would
    // overflow for rates above 71,582,788.
    const auto whole = wav_decode(c.bytes, true, static_cast<std::uint64_t>(loaded->rate) * 60);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(loaded->frames, c.frames);
    EXPECT_EQ(loaded->samples.size(), c.decoded * loaded->channels);
    EXPECT_TRUE(*loaded == *whole);
  }
}

// ASSERT macros work only in functions returning void, so a failed lookup is recorded here and an
// empty SampleFile lets the caller run on to its own check.
SampleFile sample_of(const Library& library, std::string_view id) {
  auto sample = library.sample_file(id);
  EXPECT_TRUE(sample.has_value());
  return sample.value_or(SampleFile{});
}

// Read a piece at a time, an audition buffer is the one make_audition
// builds from the loaded recording, at every rate of the player.
TEST(LoadAudition, GivesTheBufferOfTheLoadedRecording) {
  // 160,000 bytes. Frames of 6 or 12 bytes do not divide them evenly: stereo 24-bit gives 26,666
  // frames and three floats give 13,333, each with 4 bytes left over that make no frame.
  Bytes frames;
  for (int i = 0; i < 40000; ++i) put32(frames, static_cast<std::uint32_t>(i) * 2654435761u);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"mono 16-bit", wav_file({{"fmt ", fmt_body(1, 1, 44100, 16), {}}, {"data", frames, {}}})},
      {"stereo 24-bit", wav_file({{"fmt ", fmt_body(1, 2, 48000, 24), {}}, {"data", frames, {}}})},
      {"three channels of floats", wav_file({{"fmt ", fmt_body(3, 3, 22050, 32), {}}, {"data", frames, {}}})},
      {"8-bit beyond a minute", wav_file({{"fmt ", fmt_body(1, 1, 1000, 8), {}}, {"data", frames, {}}})},
      {"data size beyond the file", wav_file({{"fmt ", fmt_body(1, 2, 8000, 16), {}}, {"data", frames, 1u << 30}})},
  };
  SampleFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("samples/kit/file.wav", c.bytes);
    Entry entry = entry_of("aa", "kit/file.wav");
    // The buffer carries the entry's name, which the comparison with make_audition("file", ...)
    // below includes.
    entry.name = "file";
    const Library library = library_of(folder, {entry});
    const auto decoded = library.load_sample("aa");
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // Rates below, equal to and above those of the files: 44100 is the mono file's own and 8000
    // the last file's, while the others need resampling there.
    for (const std::uint32_t rate : {8000u, 40000u, 44100u, 192000u}) {
      const auto loaded = load_audition(sample_of(library, "aa"), rate);
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      EXPECT_EQ(loaded->buffer, make_audition("file", *decoded, rate)) << rate;
      // The size of the whole file, not of the part read: the 8-bit case plays 60,000 of its
      // 160,000 data bytes.
      EXPECT_EQ(loaded->file_bytes, c.bytes.size());
    }
  }

  // The errors are load_sample's.
  folder.write("samples/adpcm.wav", wav_file({{"fmt ", fmt_body(2, 1, 44100, 4), {}}, {"data", {1, 2}, {}}}));
  const Library library = library_of(folder, {entry_of("bb", "adpcm.wav"), entry_of("cc", "missing.wav")});
  // Looking up "cc" succeeds although its file is missing, because sample_file needs only the
  // entry; the failure comes when load_audition opens the path.
  for (const char* id : {"bb", "cc"}) {
    const auto loaded = load_audition(sample_of(library, id), 40000);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), library.load_sample(id).error());
  }
  // An id without an entry fails one step earlier, at the lookup.
  EXPECT_EQ(library.sample_file("dd").error(), "no sample dd");
}

// A forged rate makes the whole file the first minute: 64 MiB of 8-bit
// samples at 4,000,000,000 Hz would be 256 MiB of floats, copied again to
// mix them. Read a piece at a time, the audition holds a few pieces at most.
TEST(LoadAudition, AForgedRateNeverHoldsTheRecordingAsFloats) {
  SampleFolder folder;
  const fs::path path =
      folder.write("samples/forged.wav", wav_file({{"fmt ", fmt_body(1, 1, 4000000000u, 8), {}}, {"data", {}, 0u}}));
  // The data size was written as 0, which a load takes as reaching to the end of the file, so
  // stretching the file adds frames without touching the header.
  const std::uint64_t length = 64ull << 20;
  fs::resize_file(path, length);  // sparse
  const Library library = library_of(folder, {entry_of("aa", "forged.wav")});
  const SampleFile sample = sample_of(library, "aa");

  // Counting starts after the set-up, so the bytes of the file and the library made above come
  // before it.
  engine::test::CountedHeapCalls heap;
  // The 67,108,820 frames last about 0.01678 s at 4 GHz, which at 40 kHz is 671.09 samples, cut to
  // 671.
  const auto loaded = load_audition(sample, 40000);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // (length - 44) frames at 4 GHz, resampled to 40 kHz.
  EXPECT_EQ(loaded->buffer.samples.size(), 671u);
  EXPECT_EQ(loaded->facts.frames, length - 44);
  // 4 MiB is far below even the 64 MiB of the file's own bytes, so holding the raw data whole
  // would fail here too.
  EXPECT_LT(heap.peak_bytes(), 4u << 20);
}

TEST(SampleFactsOf, TakesTheHeaderAndPeaksOfTheBuffer) {
  WavInfo info;
  info.frames = 66150;
  info.rate = 44100;
  info.channels = 2;
  info.bits = 24;
  AuditionBuffer buffer;
  // Even places hold i * 100 and odd ones -i * 200, so the louder of each pair is the negative
  // one. The first pair (0, -200) peaks at 200, the last (12600, -25400) at 25400; a peak taken
  // without the sign removed would give 0 and 12600.
  for (int i = 0; i < 128; ++i) buffer.samples.push_back(static_cast<std::int16_t>(i % 2 == 0 ? i * 100 : -i * 200));
  const SampleFacts facts = facts_of(info, buffer);
  EXPECT_EQ(facts.rate, 44100u);
  EXPECT_EQ(facts.channels, 2u);
  EXPECT_EQ(facts.bits, 24u);
  EXPECT_EQ(facts.frames, 66150u);
  // The length comes from the header, 66150 / 44100, and not from the 128 samples of the buffer.
  EXPECT_DOUBLE_EQ(facts.secs, 1.5);
  // 64 peaks of two samples each: the louder one of each pair, full scale 1.
  ASSERT_EQ(facts.peaks.size(), 64u);
  EXPECT_FLOAT_EQ(facts.peaks[0], 200.0f / 32767.0f);
  EXPECT_FLOAT_EQ(facts.peaks[63], 127.0f * 200.0f / 32767.0f);

  // A short buffer has a peak per sample; an empty one none.
  buffer.samples = {32767, -32767, 0};
  // Dividing by 32767 brings both extremes to exactly 1.
  EXPECT_EQ(facts_of(info, buffer).peaks, (std::vector<float>{1.0f, 1.0f, 0.0f}));
  buffer.samples.clear();
  EXPECT_TRUE(facts_of(info, buffer).peaks.empty());
}

// No a.wav is written to the folder: the match rests on the id, path, root and size that are
// handed in, all of which must agree with the entry.
TEST(RecordFacts, GoOnlyToTheEntryTheFileWasReadFor) {
  SampleFolder folder;
  Entry listed = entry_of("aa", "a.wav");
  listed.bytes = 100;
  Library library = library_of(folder, {listed});
  SampleFacts facts;
  facts.rate = 48000;
  facts.channels = 1;
  facts.bits = 16;
  facts.frames = 24000;
  facts.secs = 0.5;
  facts.peaks = {0.5f};
  const SampleFile sample{"aa", "a.wav", "a", folder.root(), folder.root() / "a.wav"};

  struct Case {
    const char* name;
    SampleFile sample;
    std::uint64_t bytes;
  };
  // Each variant differs from the matching sample in one field, so a refusal can be traced to that
  // field.
  SampleFile other_root = sample;
  other_root.root = folder.outer();
  SampleFile other_rel = sample;
  other_rel.rel = "b.wav";
  SampleFile other_id = sample;
  other_id.id = "ab";
  const Case refused[] = {
      {"another size than listed", sample, 101},
      {"another library's folder", other_root, 100},
      {"another path", other_rel, 100},
      {"an id not listed", other_id, 100},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(library.record_facts(c.sample, c.bytes, facts));
    // Comparing the whole entry also catches facts written in part before the refusal.
    EXPECT_EQ(library.entries.front(), listed);
  }
  // True tells the caller that the entry changed.
  EXPECT_TRUE(library.record_facts(sample, 100, facts));
  const Entry& entry = library.entries.front();
  EXPECT_EQ(entry.rate, 48000u);
  EXPECT_EQ(entry.channels, 1u);
  EXPECT_EQ(entry.bits, 16u);
  EXPECT_EQ(entry.frames, 24000u);
  EXPECT_EQ(entry.secs, 0.5);
  EXPECT_EQ(entry.peaks, (std::vector<float>{0.5f}));
  // The same facts again change nothing: no save is due.
  EXPECT_FALSE(library.record_facts(sample, 100, facts));
}

// A file that grew to a gigabyte since the scan is read only as far as its
// first minute reaches.
TEST(LoadSample, ReadsOnlyTheHeaderAndTheFramesItDecodes) {
  SampleFolder folder;
  const fs::path path =
      folder.write("samples/grown.wav", wav_file({{"fmt ", fmt_body(1, 1, 8000, 16), {}}, {"data", {}, 0u}}));
  const std::uint64_t length = 1ull << 30;
  fs::resize_file(path, length);  // sparse: zeros the disk never holds
  const Library library = library_of(folder, {entry_of("aa", "grown.wav")});

  engine::test::CountedHeapCalls heap;
  const auto loaded = library.load_sample("aa");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // The frame count covers the whole stretched file: (1,073,741,824 - 44) / 2 is 536,870,890.
  EXPECT_EQ(loaded->frames, (length - 44) / 2);
  // One minute at 8000 Hz, which is 1,920,000 bytes as floats.
  EXPECT_EQ(loaded->samples.size(), 480000u);
  // The decoded minute of floats, a piece of file bytes and the header's
  // window: some megabytes, far from the gigabyte.
  EXPECT_LT(heap.peak_bytes(), 8u << 20);
}

}  // namespace
}  // namespace sample_library
