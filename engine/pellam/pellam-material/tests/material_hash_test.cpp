/*
 * Pins down the exact bytes behind a material's identity: the hash of a run of samples, the hash
 * of a zone set and the text form that is stored and parsed. Sample hashes are checked in one go
 * and in chunks. For zone sets ZoneMessage assembles the expected message by hand and digests it
 * with SHA-256, so a change in field order, width or byte order makes the comparison fail. The
 * record types are checked for their kinds, table level lengths and frame counts.
 */
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "common/sha256.h"

namespace {

// The empty run gives SHA-256's well-known digest of the empty message.
TEST(MaterialHash, TextIsThePrefixAndLowerCaseDigits) {
  // Getting the digest of an empty message also shows that no header or sample count is mixed into
  // the hash.
  const auto hash = pellam::hash_samples(std::vector<float>{});
  EXPECT_EQ(hash.to_text(), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  pellam::MaterialHash counting;
  // The bytes run 7, 15, 23 up to 255, which covers leading zeros (07) and letters (ff) in the
  // text.
  for (std::size_t i = 0; i < 32; ++i) counting.bytes[i] = static_cast<std::uint8_t>(i * 8 + 7);
  const std::string text = counting.to_text();
  // Seven characters of "sha256:" plus two digits for each of the 32 bytes.
  EXPECT_EQ(text.size(), 71u);
  EXPECT_EQ(text.substr(0, 13), "sha256:070f17");
  EXPECT_EQ(text.substr(65), "eff7ff");
}

TEST(MaterialHash, BitPatternsAreHashedAsStored) {
  // The two NaNs differ in their payload bits, and 0.0f and -0.0f differ in the sign bit though
  // they compare equal. Hashing must not normalise either pair.
  const float nan_a = std::numeric_limits<float>::quiet_NaN();
  const float nan_b = std::bit_cast<float>(0x7fc00001u);
  EXPECT_NE(pellam::hash_samples(std::vector<float>{0.0f}), pellam::hash_samples(std::vector<float>{-0.0f}));
  EXPECT_NE(pellam::hash_samples(std::vector<float>{nan_a}), pellam::hash_samples(std::vector<float>{nan_b}));
  EXPECT_EQ(pellam::hash_samples(std::vector<float>{0.25f, -1.0f}), pellam::hash_samples(std::vector<float>{0.25f, -1.0f}));
  EXPECT_NE(pellam::hash_samples(std::vector<float>{0.25f, -1.0f}), pellam::hash_samples(std::vector<float>{-1.0f, 0.25f}));
}

TEST(MaterialRecords, KindsFollowDeclarationOrderAndTableLevelsTheirLengths) {
  pellam::Material material;
  // A default-made material holds a Table, the first kind.
  EXPECT_EQ(material.kind(), pellam::MaterialKind::Table);
  material.payload = pellam::Recording{};
  EXPECT_EQ(material.kind(), pellam::MaterialKind::Recording);
  EXPECT_NE(material.recording(), nullptr);
  material.payload = pellam::ZoneSet{};
  EXPECT_EQ(material.kind(), pellam::MaterialKind::ZoneSet);
  // The first five levels add up to 9728 and the five of 256 to 1280, which makes 11008.
  const std::size_t lengths[] = {2048, 4096, 2048, 1024, 512, 256, 256, 256, 256, 256};
  std::size_t total = 0;
  for (std::size_t j = 0; j < pellam::kTableLevels; ++j) {
    EXPECT_EQ(pellam::table_level_length(j), lengths[j]) << j;
    total += lengths[j];
  }
  // A Table frame is counted as 11,008 values against the byte budget.
  EXPECT_EQ(total, 11008u);
  pellam::Recording stereo;
  stereo.channels = 2;
  stereo.samples.assign(10, 0.0f);
  // Ten interleaved values over two channels are five frames.
  EXPECT_EQ(stereo.frame_count(), 5u);
}

// A ramp from -0.5 that repeats after 1000 values, so a chunk that is dropped or swapped is likely
// to change the digest.
std::vector<float> ramp_samples(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
  return samples;
}

TEST(MaterialHash, ChunkingNeverChangesTheDigest) {
  // Three full runs of 16384 and 7 values over, so the chunk sizes below fall just short of, on
  // and just past that length, and leave a shorter last chunk.
  const std::vector<float> samples = ramp_samples(3 * 16384 + 7);
  const pellam::MaterialHash whole = pellam::hash_samples(samples);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{16383}, std::size_t{16384}, std::size_t{16385}}) {
    pellam::SampleHasher hasher;
    const std::span<const float> all(samples);
    for (std::size_t at = 0; at < all.size(); at += chunk) {
      // The last chunk is cut to what is left: with 16385 the fourth holds 4 values.
      hasher.update(all.subspan(at, std::min(chunk, all.size() - at)));
      hasher.update({});  // an empty run changes nothing
    }
    EXPECT_EQ(hasher.finish(), whole) << chunk;
  }
  // Finishing works on a copy: the hasher goes on afterwards.
  pellam::SampleHasher hasher;
  hasher.update(std::span<const float>(samples).first(100));
  const auto part = hasher.finish();
  EXPECT_EQ(part, pellam::hash_samples(std::span<const float>(samples).first(100)));
  hasher.update(std::span<const float>(samples).subspan(100));
  EXPECT_EQ(hasher.finish(), whole);
  EXPECT_EQ(pellam::SampleHasher().finish(), pellam::hash_samples({}));
}

// The message of a zone set, written out field by field.
struct ZoneMessage {
  // The message so far; the helpers append to it in call order, with no padding or separators.
  std::vector<std::uint8_t> bytes;
  void add(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
  void u8(std::uint8_t value) { bytes.push_back(value); }
  void u32(std::uint32_t value) {
    // Lowest byte first on any host: 0x01020304 is added as 04 03 02 01.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
  }
  // Adds the bit pattern, so -0.0f and 0.0f give different messages.
  void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
  void hash(const pellam::MaterialHash& hash) { bytes.insert(bytes.end(), hash.bytes.begin(), hash.bytes.end()); }
  pellam::MaterialHash digest() const { return {common::Sha256::of(bytes)}; }
};

std::shared_ptr<const pellam::Material> recording_material(std::vector<float> samples) {
  auto material = std::make_shared<pellam::Material>();
  // Must come before the samples are moved out below, or the hash would be that of an emptied
  // vector.
  material->content_hash = pellam::hash_samples(samples);
  pellam::Recording recording;
  recording.samples = std::move(samples);
  material->payload = std::move(recording);
  return material;
}

TEST(MaterialHash, ZoneSetMessageHoldsEveryZoneField) {
  // An empty set still has a message: the nine characters of the tag and a count of zero in four
  // bytes.
  ZoneMessage empty;
  empty.add("zoneset/1");
  empty.u32(0);
  ASSERT_EQ(empty.bytes.size(), 9u + 4u);
  EXPECT_EQ(pellam::zone_set_hash({}, {}), empty.digest());

  const std::vector<std::shared_ptr<const pellam::Material>> recordings = {recording_material({0.5f, -0.5f}),
                                                                           recording_material({0.25f})};
  // Nearly every field has a value of its own, so two fields swapped in the message would change
  // the digest.
  pellam::Zone looped{.loop_on = true, .loop_start = 3, .loop_end = 9, .recording = 1, .root = 61.5f,
                      .start = 0, .end = 2, .tune = -12.0f, .volume = 3.5f,
                      .lokey = 10, .hikey = 20, .lovel = 30, .hivel = 40};
  pellam::Zone plain = looped;
  plain.loop_on = false;
  plain.recording = 0;
  pellam::Zone lost = looped;
  lost.recording = 2;  // past the list: 32 zero bytes stand for its hash

  ZoneMessage expected;
  expected.add("zoneset/1");
  expected.u32(3);
  // A zone takes 57 bytes without a loop and 65 with one, so the whole message is 13 + 65 + 57 +
  // 65 = 200 bytes.
  for (const pellam::Zone* zone : {&looped, &plain, &lost}) {
    expected.hash(zone->recording < recordings.size() ? recordings[zone->recording]->content_hash
                                                      : pellam::MaterialHash{});
    for (const std::uint8_t key : {zone->lokey, zone->hikey, zone->lovel, zone->hivel}) expected.u8(key);
    expected.f32(zone->root);
    expected.u32(zone->start);
    expected.u32(zone->end);
    expected.u8(zone->loop_on ? 1 : 0);
    // The loop points are added for a looped zone only. The flag byte before them tells the two
    // layouts apart.
    if (zone->loop_on) {
      expected.u32(zone->loop_start);
      expected.u32(zone->loop_end);
    }
    expected.f32(zone->tune);
    expected.f32(zone->volume);
  }
  const std::vector<pellam::Zone> zones = {looped, plain, lost};
  EXPECT_EQ(pellam::zone_set_hash(zones, recordings), expected.digest());
}

TEST(MaterialHash, ZoneSetHashFollowsWhatItReads) {
  const std::vector<std::shared_ptr<const pellam::Material>> recordings = {recording_material({0.5f}),
                                                                           recording_material({-0.5f})};
  pellam::Zone zone;
  zone.end = 1;
  // Hashes a set of one zone against the same recordings, so any difference from base comes from
  // the changed field.
  const auto hash_of = [&](const pellam::Zone& changed) {
    return pellam::zone_set_hash(std::vector<pellam::Zone>{changed}, recordings);
  };
  const pellam::MaterialHash base = hash_of(zone);

  pellam::Zone unused_points = zone;  // points of a zone without a loop are not hashed
  unused_points.loop_start = 5;
  unused_points.loop_end = 7;
  EXPECT_EQ(hash_of(unused_points), base);
  // The order of the recordings list counts only through the indices.
  const std::vector<std::shared_ptr<const pellam::Material>> swapped = {recordings[1], recordings[0]};
  // Index 1 of the swapped list is the recording that index 0 named before, so the same content
  // hash enters the message.
  pellam::Zone reindexed = zone;
  reindexed.recording = 1;
  EXPECT_EQ(pellam::zone_set_hash(std::vector<pellam::Zone>{reindexed}, swapped), base);

  pellam::Zone empty_loop = zone;  // a set flag with points 0 and 0 still differs
  empty_loop.loop_on = true;
  pellam::Zone other_recording = zone;
  other_recording.recording = 1;
  pellam::Zone no_recording = zone;
  // Past the two recordings, so zero bytes replace the content hash.
  no_recording.recording = 7;
  pellam::Zone negative_tune = zone;
  // Differs from 0.0f in its sign bit alone.
  negative_tune.tune = -0.0f;
  pellam::Zone other_root = zone;
  other_root.root = 60.001f;
  pellam::Zone other_key = zone;
  other_key.hikey = 126;
  for (const pellam::Zone& changed : {empty_loop, other_recording, no_recording, negative_tune, other_root, other_key}) {
    EXPECT_NE(hash_of(changed), base);
  }
  // A repeated zone is not merged: both the count and the message grow.
  EXPECT_NE(pellam::zone_set_hash(std::vector<pellam::Zone>{zone, zone}, recordings), base);
}

TEST(MaterialHash, ParseTakesTheTextFormAndBareDigits) {
  const std::string digits = "00ff10a0b1c2d3e4f5061728394a5b6c7d8e9fabcdef0123456789abcdef0189";
  std::string upper = digits;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto hash = pellam::MaterialHash::parse("sha256:" + digits);
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(hash->bytes[0], 0x00);
  EXPECT_EQ(hash->bytes[1], 0xff);
  EXPECT_EQ(hash->bytes[31], 0x89);
  EXPECT_EQ(hash->to_text(), "sha256:" + digits);
  // Digits are taken in either case and with or without the prefix, and all four forms give the
  // same hash.
  EXPECT_EQ(pellam::MaterialHash::parse(digits), hash);
  EXPECT_EQ(pellam::MaterialHash::parse(upper), hash);
  EXPECT_EQ(pellam::MaterialHash::parse("sha256:" + upper), hash);

  std::string with_g = digits;
  // Keeps the length right, so the refusal rests on the one character that is not a hex digit.
  with_g[40] = 'g';
  // The prefix itself must be lower case and nothing may surround the text. Several entries have a
  // valid total length but wrong content: "sha256:" with 57 digits is 64 bytes like bare digits,
  // and 63 zeros with a closing NUL make 71 like the full form.
  const std::string refused[] = {
      "SHA256:" + digits,
      "sha256:" + digits.substr(1),
      "sha256:" + digits + "0",
      " " + digits,
      digits + " ",
      digits + "\n",
      "sha256:" + with_g,
      "sha256" + digits,
      "sha256:" + digits.substr(7) ,  // 64 bytes in all, but with the prefix
      digits.substr(0, 63),
      "sha256",
      "abcdef",
      "",
      "sha256: " + digits.substr(1),
      std::string("sha256:") + std::string(63, '0') + '\0',
  };
  for (const std::string& text : refused) EXPECT_FALSE(pellam::MaterialHash::parse(text).has_value()) << text;
}

TEST(MaterialHash, TextRoundTripsThroughParse) {
  // Covers both zeros, whose hashes differ, and a very small value.
  for (const float value : {0.0f, -0.0f, 1.0f, 1e-30f}) {
    const auto hash = pellam::hash_samples(std::vector<float>{value});
    EXPECT_EQ(pellam::MaterialHash::parse(hash.to_text()), hash);
  }
}

}  // namespace
