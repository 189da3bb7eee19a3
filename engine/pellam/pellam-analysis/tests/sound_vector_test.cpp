/*
 * Drives sound_vector from synthetic clips to its full result (frames, partials, pitch and the
 * normalised vector) and checks the table that normalises it. The helpers come first: signal
 * makers, the wrapper analyse, which turns a failed analysis into a test failure, and checks for
 * silence, finiteness and equality. The table tests edit the built-in JSON and compare exact error
 * messages, so both the wording and the order of the reader's checks are fixed here. The analysis
 * tests then go from unusable input over silence, frame counts and channel layouts to a saw with
 * known harmonics and clips of extreme values.
 */
#include "engine/pellam/pellam-analysis/sound_vector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_read.h"

namespace pellam::sound_vector_tests {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The normalised vector of silence against the built-in table, to four
// decimals.
constexpr std::array<double, kSoundVectorTerms> kSilentVector = {
    -5.5, -1.2, -5.875, -1.0, -2.8, -1.5, -2.6667, -1.3333, -5.4167, -0.8333, -5.5,    -6.0, -6.4, -6.7,  -6.9, -6.9,
    -6.7, -6.3, -5.7,   -4.9, -3.8, -2.5, -2.0,    -3.4,    -3.75,   -4.0,    -2.3333, -1.0, -1.0, -13.0, -2.2146, -1.0};

// The tolerance is half a unit in the fourth decimal, the precision of kSilentVector. Its entries
// stand in the order of TERMS, so a reordered term shows up under its name. A NaN fails as well,
// since it is near nothing.
void expect_silent_vector(const SoundAnalysis& analysis, const std::string& label) {
  for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
    EXPECT_NEAR(analysis.vector[i], kSilentVector[i], 5e-5) << label << ": " << TERMS[i].name;
  }
}

// Covers each part of the result that holds floats. An empty result passes, so callers check sizes
// themselves.
void expect_all_finite(const SoundAnalysis& analysis, const std::string& label) {
  for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
    EXPECT_TRUE(std::isfinite(analysis.vector[i])) << label << ": " << TERMS[i].name;
  }
  for (const Partial& p : analysis.partials) {
    EXPECT_TRUE(std::isfinite(p.freq) && std::isfinite(p.amp) && std::isfinite(p.phase)) << label;
  }
  if (analysis.pitch) {
    EXPECT_TRUE(std::isfinite(*analysis.pitch)) << label;
  }
  // Bad bins are counted over all frames and checked once, so that a broken clip gives one failure
  // and not one per bin.
  std::size_t non_finite = 0;
  for (const SpectrumFrame& frame : analysis.frames) {
    non_finite += static_cast<std::size_t>(std::count_if(frame.begin(), frame.end(), [](float m) {
      return !std::isfinite(m);
    }));
  }
  EXPECT_EQ(non_finite, 0u) << label;
}

// A failed analysis is recorded, and an empty SoundAnalysis is returned so that the caller's
// remaining checks run without reading a missing value. The error text is evaluated only when the
// check fails.
SoundAnalysis analyse(const std::vector<float>& samples, float rate, std::uint8_t channels) {
  auto result = sound_vector(AudioClip{samples, rate, channels});
  EXPECT_TRUE(result.has_value()) << result.error();
  return result ? *result : SoundAnalysis{};
}

// A saw from its harmonics below 20 kHz, so nothing aliases.
std::vector<float> saw(double freq, double rate, std::size_t length, double amplitude = 0.5) {
  std::vector<float> out(length);
  // Truncated, so the top harmonic stays at or below the limit: 220 Hz at 48 kHz gives 90
  // harmonics, the last at 19800 Hz. At low rates 0.45 of the rate decides: 100 Hz at 1001 Hz gets
  // 4. freq must be positive.
  const int harmonics = static_cast<int>(std::min(20000.0, rate * 0.45) / freq);
  for (std::size_t t = 0; t < length; ++t) {
    double sum = 0.0;
    for (int h = 1; h <= harmonics; ++h) sum += std::sin(kTwoPi * freq * h * static_cast<double>(t) / rate) / h;
    // The full series of sin(hx) / h peaks at pi / 2, so the factor 2 / pi brings the saw to about
    // the given amplitude. The fundamental alone then has 2 / pi of it, about 0.318 for 0.5.
    out[t] = static_cast<float>(amplitude * 2.0 / 3.141592653589793 * sum);
  }
  return out;
}

std::vector<float> sine(double freq, double rate, std::size_t length, double amplitude = 0.5) {
  std::vector<float> out(length);
  for (std::size_t t = 0; t < length; ++t) {
    // The angle is computed anew from t, so no rounding error builds up along the clip.
    out[t] = static_cast<float>(amplitude * std::sin(kTwoPi * freq * static_cast<double>(t) / rate));
  }
  return out;
}

// A linear congruential generator whose state is a copy, so the same number gives the same clip on
// every call.
std::vector<float> noise(std::size_t length, std::uint64_t state) {
  std::vector<float> out(length);
  for (float& s : out) {
    // Unsigned arithmetic wraps modulo 2^64, which is the modulus of the generator.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 24 bits, as the low bits of such a generator repeat after short periods.
    // Dividing by 2^24 and subtracting 0.5 gives -0.5 up to but not including 0.5, in steps a
    // float holds exactly.
    s = static_cast<float>(static_cast<double>(state >> 40) / 16777216.0 - 0.5);
  }
  return out;
}

// Two mono signals as one interleaved stereo clip.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
  // The length comes from left; right must be at least as long, as it is read at the same indices.
  std::vector<float> out(left.size() * 2);
  for (std::size_t t = 0; t < left.size(); ++t) {
    out[2 * t] = left[t];
    out[2 * t + 1] = right[t];
  }
  return out;
}

// Compares with plain equality and no tolerance, for inputs that have to take the same arithmetic
// path. A NaN on both sides would count as a difference.
void expect_same_analysis(const SoundAnalysis& a, const SoundAnalysis& b, const std::string& label) {
  EXPECT_TRUE(a.frames == b.frames) << label;
  // Ends this helper when the counts differ, before the loop could index past the shorter list.
  // The calling test goes on.
  ASSERT_EQ(a.partials.size(), b.partials.size()) << label;
  for (std::size_t i = 0; i < a.partials.size(); ++i) {
    EXPECT_EQ(a.partials[i].freq, b.partials[i].freq) << label << " partial " << i;
    EXPECT_EQ(a.partials[i].amp, b.partials[i].amp) << label << " partial " << i;
    EXPECT_EQ(a.partials[i].phase, b.partials[i].phase) << label << " partial " << i;
  }
  EXPECT_EQ(a.pitch, b.pitch) << label;
  EXPECT_EQ(a.vector, b.vector) << label;
}

// ---- the table ---------------------------------------------------------------

TEST(SoundVectorTable, BuiltInTableReadsWithItsTermsInVectorOrder) {
  // Bound by reference, not copied; the address comparison below depends on it.
  const auto& table = builtin_vector_table();
  ASSERT_TRUE(table.has_value()) << table.error();
  // Samples from the start, middle and end of both arrays, so that a shifted entry or exchanged
  // arrays would be noticed.
  EXPECT_EQ(table->mean[0], 0.5f);
  EXPECT_EQ(table->mean[10], -35.0f);
  EXPECT_EQ(table->mean[21], -65.0f);
  EXPECT_EQ(table->mean[29], -18.0f);
  EXPECT_EQ(table->sd[10], 10.0f);
  EXPECT_EQ(table->sd[27], 0.12f);
  EXPECT_EQ(table->sd[31], 3.0f);
  // Read once: the same object every time.
  EXPECT_EQ(&builtin_vector_table(), &table);

  // The names the file lists are TERMS, in its order.
  const auto document = common::parse_json(builtin_vector_table_text());
  ASSERT_TRUE(document.has_value());
  const common::Node* terms = document->find("terms");
  // find and array give pointers, and both are tested before the size is read through them.
  ASSERT_TRUE(terms != nullptr && terms->array() != nullptr);
  ASSERT_EQ(terms->array()->size(), kSoundVectorTerms);
  for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
    // Null when the entry is not a string, which the next line catches before it is dereferenced.
    const std::string* name = (*terms->array())[i].string();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, TERMS[i].name) << i;
  }
}

TEST(SoundVectorTable, EditedTablesFailWithTheFirstFaultInCheckingOrder) {
  // edit changes a parsed copy of the built-in table; message is the whole error text expected,
  // not a part of it.
  struct Case {
    const char* label;
    std::function<void(nlohmann::ordered_json&)> edit;
    std::string message;
  };
  // Together the cases fix the order: `mean` before `sd`, within an array presence, count and then
  // elements by index, and the sign of the deviations last. Cases with two faults make the later
  // one first, so the order of editing cannot explain the result. 1e-50 is positive as a double
  // but becomes 0 as a float, so it is refused like a zero.
  const std::vector<Case> cases = {
      {"zero deviation", [](auto& j) { j["sd"][4] = 0; }, "sd[4] must be positive"},
      {"first bad deviation wins", [](auto& j) { j["sd"][9] = -1.5; j["sd"][4] = 0.0; }, "sd[4] must be positive"},
      {"deviation below f32", [](auto& j) { j["sd"][30] = 1e-50; }, "sd[30] must be positive"},
      {"31 means", [](auto& j) { j["mean"].erase(31); }, "`mean` holds 31 numbers, not 32"},
      {"33 deviations", [](auto& j) { j["sd"].push_back(1); }, "`sd` holds 33 numbers, not 32"},
      {"no sd", [](auto& j) { j.erase("sd"); }, "missing array `sd`"},
      {"sd not an array", [](auto& j) { j["sd"] = nlohmann::ordered_json::object(); }, "missing array `sd`"},
      {"string mean", [](auto& j) { j["mean"][7] = "0.8"; }, "`mean`[7] is not a number"},
      {"null mean", [](auto& j) { j["mean"][0] = nullptr; }, "`mean`[0] is not a number"},
      {"first bad element wins", [](auto& j) { j["mean"][5] = true; j["mean"][3] = "x"; },
       "`mean`[3] is not a number"},
      {"count before elements", [](auto& j) { j["mean"][3] = "x"; j["mean"].erase(0); },
       "`mean` holds 31 numbers, not 32"},
      {"mean before sd", [](auto& j) { j.erase("sd"); j["mean"][2] = "x"; }, "`mean`[2] is not a number"},
      {"elements before positivity", [](auto& j) { j["sd"][4] = 0; j["sd"][20] = "x"; },
       "`sd`[20] is not a number"},
      {"root not an object", [](auto& j) { j = nlohmann::ordered_json::array(); }, "missing array `mean`"},
  };
  const std::string builtin(builtin_vector_table_text());
  for (const Case& c : cases) {
    // Parsed afresh for each case, so no edit leaks into the next one.
    auto document = nlohmann::ordered_json::parse(builtin);
    c.edit(document);
    const auto table = read_vector_table(document.dump(2));
    ASSERT_FALSE(table.has_value()) << c.label;
    EXPECT_EQ(table.error(), c.message) << c.label;
  }

  // Integers, large ones included, read as numbers.
  auto document = nlohmann::ordered_json::parse(builtin);
  document["mean"][0] = -7;
  // 2^64 - 1 has no exact float; it rounds to 2^64, and so does the literal it is compared with
  // below.
  document["sd"][0] = std::numeric_limits<std::uint64_t>::max();
  const auto table = read_vector_table(document.dump());
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->mean[0], -7.0f);
  EXPECT_EQ(table->sd[0], 18446744073709551615.0f);
}

TEST(SoundVectorTable, SyntaxErrorsGiveTheParsersMessage) {
  const std::string builtin(builtin_vector_table_text());
  // Half a document, an empty text, a trailing comma and a number beyond the range of a double.
  // The last one shows that the parser's refusal comes before the count of `mean` is looked at.
  for (const std::string& text : {builtin.substr(0, builtin.size() / 2), std::string{}, builtin + ",", std::string("{\"mean\": [1e999]}")}) {
    const auto table = read_vector_table(text);
    ASSERT_FALSE(table.has_value());
    const auto parsed = common::parse_json(text);
    ASSERT_FALSE(parsed.has_value());
    // Compared with what parse_json says about the same text, so the parser may change its wording
    // without breaking this test.
    EXPECT_EQ(table.error(), parsed.error().message);
  }
}

TEST(SoundVectorTable, NonFiniteNumberInADocumentIsRefused) {
  // JSON text cannot carry one, but a document built from values can.
  nlohmann::json values(32, 1.0);
  // All 32 entries are present, so the count check passes and the fault is found at element 3.
  values[3] = std::numeric_limits<double>::infinity();
  const common::Node document = common::node_from_json(nlohmann::json{{"mean", values}});
  // Called on the node directly: dumping the document to text would turn infinity into null and
  // give the message for a non-number instead.
  const auto mean = read_term_array(document, "mean");
  ASSERT_FALSE(mean.has_value());
  EXPECT_EQ(mean.error(), "`mean`[3] is not finite");
}

TEST(SoundVectorTable, AnInvalidTableIsTheAnalysisErrorWithTheReadersMessage) {
  auto document = nlohmann::ordered_json::parse(std::string(builtin_vector_table_text()));
  document["sd"][4] = 0;
  const auto table = read_vector_table(document.dump());
  ASSERT_FALSE(table.has_value());
  const std::vector<float> tone = sine(440.0, 48000.0, 4800);
  // Unusable input and a real clip alike.
  for (const float rate : {48000.0f, 1000.0f}) {
    // At 1000 Hz the clip alone would give the silent vector and no error, as
    // UnusableInputGivesNothingButTheSilentVector shows. The error here means that a bad table
    // takes precedence over unusable input.
    const auto analysis = sound_vector(AudioClip{tone, rate, 1}, table);
    ASSERT_FALSE(analysis.has_value()) << rate;
    EXPECT_EQ(analysis.error(), "data/vector-v1.json is valid: sd[4] must be positive") << rate;
  }
}

// ---- normalising -------------------------------------------------------------

TEST(SoundVectorNormalise, ClampsToTheTermsRangeBeforeNormalising) {
  const auto& table = builtin_vector_table();
  ASSERT_TRUE(table.has_value());
  // raw replaces one term's value, and expected is that term after clamping, subtracting the mean
  // and dividing by the deviation.
  struct Case {
    std::size_t index;
    double raw;
    double expected;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // For band.1 the table has mean -35 and deviation 10: -200 is raised to -90, and (-90 + 35) / 10
  // = -5.5. Infinities end at the nearer limit, while NaN, which has no nearer one, goes to the
  // lowest.
  const Case cases[] = {
      {29, kNaN, -13.0},     // loudness: NaN takes the lowest value, -70
      {30, 6.0, 3.33333},    // movement.rate read as 5
      {10, -200.0, -5.5},    // band.1 read as -90
      {28, kInf, 4.0},       // width read as 1
      {22, -kInf, -2.0},     // attack read as -10
      {27, 0.24, 1.0},       // inharmonicity inside its range
      {6, 0.5, 2.66667},     // flatness.mean read as 0
  };
  for (const Case& c : cases) {
    RawVector raw{};
    // Every term starts at its mean and so normalises to 0; a value that lands in the wrong place
    // shows as a nonzero neighbour.
    for (std::size_t i = 0; i < kSoundVectorTerms; ++i) raw[i] = table->mean[i];
    raw[c.index] = c.raw;
    const auto vector = normalise_terms(raw, *table);
    for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
      EXPECT_NEAR(vector[i], i == c.index ? c.expected : 0.0, 1e-5) << TERMS[c.index].name << " -> " << TERMS[i].name;
    }
  }

  // A deviation of 0 never divides by zero, whoever built the table.
  VectorTable flat = *table;
  flat.sd.fill(0.0f);
  RawVector raw{};
  // Set 1e-6 above the mean, and the result expected is 1: a zero deviation is replaced by 1e-6.
  // The sum is formed in double, where so small a step is not lost.
  raw[26] = static_cast<double>(flat.mean[26]) + 1e-6;
  EXPECT_NEAR(normalise_terms(raw, flat)[26], 1.0, 1e-6);
}

// ---- the analysis -------------------------------------------------------------

TEST(SoundVector, UnusableInputGivesNothingButTheSilentVector) {
  struct Case {
    const char* label;
    std::vector<float> samples;
    float rate;
    std::uint8_t channels;
  };
  // A real tone, so that in the rate cases only the rate makes the clip unusable.
  const std::vector<float> tone = sine(220.0, 1000.0, 4000);
  // 1000 Hz is still refused, while 1001 Hz is analysed in HostileClipsGiveFiniteResults, which
  // puts the limit between them. Two samples in three channels make no whole sample frame, the
  // same as no samples at all.
  const Case cases[] = {
      {"1000 Hz", tone, 1000.0f, 1},
      {"NaN rate", tone, std::numeric_limits<float>::quiet_NaN(), 1},
      {"infinite rate", tone, std::numeric_limits<float>::infinity(), 1},
      {"negative rate", tone, -48000.0f, 1},
      {"no samples", {}, 48000.0f, 1},
      {"fewer samples than channels", {0.5f, -0.5f}, 48000.0f, 3},
  };
  for (const Case& c : cases) {
    const SoundAnalysis analysis = analyse(c.samples, c.rate, c.channels);
    EXPECT_TRUE(analysis.frames.empty()) << c.label;
    EXPECT_TRUE(analysis.partials.empty()) << c.label;
    EXPECT_FALSE(analysis.pitch.has_value()) << c.label;
    expect_silent_vector(analysis, c.label);
  }
}

TEST(SoundVector, DigitalSilenceGivesZeroFramesAndTheSilentVector) {
  for (const std::uint8_t channels : {1, 2}) {
    // The length grows with the channel count, so both clips last 4800 sample frames and give the
    // same number of spectrum frames. Unlike unusable input, silence does get frames, all zero.
    const std::vector<float> silence(4800 * channels, 0.0f);
    const SoundAnalysis analysis = analyse(silence, 48000.0f, channels);
    ASSERT_EQ(analysis.frames.size(), 19u);  // ceil(4800 / 256)
    for (const SpectrumFrame& frame : analysis.frames) {
      EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](float m) { return m == 0.0f; }));
    }
    EXPECT_TRUE(analysis.partials.empty());
    EXPECT_FALSE(analysis.pitch.has_value());
    expect_silent_vector(analysis, "silence, channels " + std::to_string(channels));
  }
}

TEST(SoundVector, OneFramePer256WholeSampleFrames) {
  struct Case {
    std::size_t samples;
    std::uint8_t channels;
    std::size_t frames;
  };
  // Samples are divided by channels first, dropping an incomplete last group, and then rounded up
  // to blocks of 256. 1026 stereo samples are 513 sample frames and need 3 blocks; 3 stereo
  // samples are 1 sample frame and need 1.
  const Case cases[] = {
      {1000, 1, 4}, {256, 1, 1}, {257, 1, 2}, {1000, 2, 2}, {1026, 2, 3}, {1, 1, 1}, {3, 2, 1},
  };
  for (const Case& c : cases) {
    const std::vector<float> samples = sine(1000.0, 48000.0, c.samples);
    EXPECT_EQ(analyse(samples, 48000.0f, c.channels).frames.size(), c.frames)
        << c.samples << " samples, " << int(c.channels) << " channels";
  }
}

TEST(SoundVector, ChannelCountZeroIsMonoAndChannelsPastTheSecondAreIgnored) {
  const std::vector<float> tone = saw(330.0, 48000.0, 24000);
  expect_same_analysis(analyse(tone, 48000.0f, 0), analyse(tone, 48000.0f, 1), "channels 0 against 1");

  const std::vector<float> left = saw(220.0, 48000.0, 12000);
  const std::vector<float> right = sine(440.0, 48000.0, 12000);
  // Loud noise, so that any use of the third channel would change the result and break the
  // equality below.
  const std::vector<float> extra = noise(12000, 7);
  std::vector<float> three(36000);
  for (std::size_t t = 0; t < 12000; ++t) {
    three[3 * t] = left[t];
    three[3 * t + 1] = right[t];
    three[3 * t + 2] = extra[t];
  }
  expect_same_analysis(analyse(three, 48000.0f, 3), analyse(interleave(left, right), 48000.0f, 2),
                       "three channels against two");
}

TEST(SoundVector, SawReadsItsPitchAndHarmonics) {
  constexpr double kRate = 48000.0;
  const SoundAnalysis analysis = analyse(saw(220.0, kRate, 96000), static_cast<float>(kRate), 1);
  // 96000 / 256 comes out even. It also makes sure that frame 180, read below, exists.
  ASSERT_EQ(analysis.frames.size(), 375u);
  ASSERT_TRUE(analysis.pitch.has_value());
  EXPECT_NEAR(*analysis.pitch, 220.0, 0.5);

  // The loudest bin of a middle frame is the fundamental's (220 Hz lies at
  // bin 9.39).
  const SpectrumFrame& middle = analysis.frames[180];
  // Bins lie about 23.4 Hz apart, so 220 Hz is nearest to bin 9. Frame 180 is far from both ends
  // of the clip, where a window would hold only part of the tone.
  EXPECT_EQ(std::max_element(middle.begin(), middle.end()) - middle.begin(), 9);

  ASSERT_FALSE(analysis.partials.empty());
  float loudest = 0.0f;
  for (const Partial& p : analysis.partials) loudest = std::max(loudest, p.amp);
  std::size_t strong = 0;
  for (const Partial& p : analysis.partials) {
    // Weak partials are not held to the harmonic pattern. As harmonic h has 1/h of the
    // fundamental, this keeps roughly the first 20.
    if (p.amp < 0.05f * loudest) continue;
    ++strong;
    // The nearest multiple of 220 Hz. Dividing by it below refers each partial back to the
    // fundamental, so the allowed 1 Hz grows to 10 Hz at the tenth harmonic.
    const double harmonic = std::round(p.freq / 220.0);
    EXPECT_GE(harmonic, 1.0) << p.freq;
    EXPECT_NEAR(p.freq / harmonic, 220.0, 1.0) << p.freq;
    // A saw's harmonic h has amplitude 1/h of the fundamental's.
    EXPECT_NEAR(p.amp * harmonic / loudest, 1.0, 0.1) << p.freq;
  }
  // Keeps the loop above from passing on just a few partials; about twice as many lie over the
  // cutoff.
  EXPECT_GE(strong, 10u);
  EXPECT_TRUE(std::is_sorted(analysis.partials.begin(), analysis.partials.end(),
                             [](const Partial& a, const Partial& b) { return a.freq < b.freq; }));
  for (float v : analysis.vector) EXPECT_TRUE(std::isfinite(v));
}

TEST(SoundVector, HostileClipsGiveFiniteResults) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    const char* label;
    std::vector<float> samples;
    float rate;
    std::uint8_t channels;
  };
  std::vector<float> with_nan = saw(180.0, 48000.0, 12000);
  for (std::size_t t = 0; t < with_nan.size(); t += 7) with_nan[t] = kNaN;
  std::vector<float> with_inf = saw(180.0, 48000.0, 12000);
  // Steps of 11 alternate between even and odd t. The clip is read as stereo, so the left channel
  // gets only positive infinities and the right only negative ones.
  for (std::size_t t = 0; t < with_inf.size(); t += 11) with_inf[t] = t % 2 == 0 ? kInf : -kInf;
  std::vector<float> extremes = noise(9600, 3);
  // Only the signs of the noise remain. Adding two such samples of equal sign already overflows a
  // float.
  for (float& s : extremes) s = s < 0.0f ? -kMax : kMax;
  const Case cases[] = {
      {"NaN every 7th sample", with_nan, 48000.0f, 1},
      {"only NaN", std::vector<float>(9000, kNaN), 48000.0f, 2},
      {"infinities", with_inf, 48000.0f, 2},
      {"largest floats", extremes, 48000.0f, 1},
      {"one sample", {0.9f}, 48000.0f, 1},
      {"two samples", {0.9f, -0.9f}, 48000.0f, 1},
      {"two samples, stereo", {0.9f, -0.9f}, 48000.0f, 2},
      {"255 channels", noise(255 * 2000, 11), 44100.0f, 255},
      {"1001 Hz", saw(100.0, 1001.0, 3000), 1001.0f, 1},
      {"768 kHz", saw(440.0, 768000.0, 96000), 768000.0f, 1},
      {"DC", std::vector<float>(20000, 0.25f), 48000.0f, 1},
  };
  for (const Case& c : cases) {
    const SoundAnalysis analysis = analyse(c.samples, c.rate, c.channels);
    // channels is at least 1 in each case here, so the division is defined. 510000 samples in 255
    // channels are 2000 sample frames, hence 8 spectrum frames: damaged values must not change the
    // count.
    const std::size_t whole = c.samples.size() / c.channels;
    EXPECT_EQ(analysis.frames.size(), (whole + 255) / 256) << c.label;
    EXPECT_LE(analysis.partials.size(), kMaxPartials) << c.label;
    expect_all_finite(analysis, c.label);
  }
}

}  // namespace
}  // namespace pellam::sound_vector_tests
