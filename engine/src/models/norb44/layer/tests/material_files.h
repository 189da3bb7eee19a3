#pragma once
// Test-made material files: a fresh folder per test, 16-bit mono WAVs at
// 48 kHz whose content differs by seed (the load table and the cache are
// process-wide, so every test needs materials of its own), the hash their
// decode must give, and HOME and APPDATA set for the length of a test.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-material/load_table.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/tests/audio_bytes.h"
#include "engine/src/models/norb44/layer/norb44_material.h"

namespace engine::material_test {

class TempFolder {
 public:
  TempFolder() {
    static std::uint64_t counter = 0;
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("norb44-material-" + std::to_string(seed()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& more) const { return path_ / more; }

 private:
  std::filesystem::path path_;
};

// A tone and some noise, different for every seed.
inline std::vector<std::int32_t> tone_samples(std::uint32_t seed, std::size_t frames) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> noise(-800, 800);
  const double step = 2.0 * 3.141592653589793 * (110.0 + seed % 700) / 48000.0;
  std::vector<std::int32_t> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<std::int32_t>(std::lround(12000.0 * std::sin(step * static_cast<double>(i)))) + noise(random);
  }
  return out;
}

inline std::uint32_t fresh_seed() {
  static std::uint32_t next = std::random_device{}() % 100000;
  return ++next;
}

// Writes the WAV and answers the content hash of its decoded samples.
inline pellam::MaterialHash write_wav(const std::filesystem::path& path, std::uint32_t seed,
                                      std::size_t frames = 4800) {
  const std::vector<std::int32_t> samples = tone_samples(seed, frames);
  const audio_bytes::Bytes bytes =
      audio_bytes::wav(audio_bytes::wav_format(1, 2, false, 48000), audio_bytes::int_samples(samples, 2));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  std::vector<float> decoded(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) decoded[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
  return pellam::hash_samples(decoded);
}

// Sets (or, with none, clears) an environment variable until the end of
// the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(name, value);
  }
  ~ScopedEnv() { set(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  static void set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable there.
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The Materials folder under a HOME.
inline std::filesystem::path materials_folder_of(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "Velmor Pellam" / "Materials";
}

// last.json in the sample store under an APPDATA.
inline void write_last_json(const std::filesystem::path& app_data, const std::string& text) {
  const std::filesystem::path folder = app_data / "Plinthwork" / "samples";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "last.json") << text;
}

}  // namespace engine::material_test

namespace engine::material_test {

// A Sound of three Recordings as a saved document names them: one where
// the document says, one moved into the Materials folder since, one gone.
// HOME and APPDATA point at folders of its own while it lives.
struct ThreeMaterialSound {
  explicit ThreeMaterialSound(std::size_t frames = 4800) {
    std::filesystem::create_directories(materials_folder_of(home.path()));
    present = write_wav(files / "Present.wav", fresh_seed(), frames);
    moved = write_wav(materials_folder_of(home.path()) / "Moved.wav", fresh_seed(), frames);
    gone = write_wav(files / "scratch" / "Gone.wav", fresh_seed(), frames);
    std::filesystem::remove_all(files / "scratch");
    const auto entry = [](const pellam::MaterialHash& hash, const std::string& name,
                          const std::filesystem::path& path) {
      return nlohmann::json{{"id", name}, {"kind", "recording"}, {"hash", hash.to_text()}, {"name", name},
                            {"path", path.string()}};
    };
    document = {{"materials",
                 {entry(present, "Present", files / "Present.wav"), entry(moved, "Moved", files / "Moved.wav"),
                  entry(gone, "Gone", files / "scratch" / "Gone.wav")}}};
  }

  TempFolder home;
  TempFolder app_data;
  TempFolder files;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv app_data_env{"APPDATA", app_data.path().string()};
  pellam::MaterialHash present;
  pellam::MaterialHash moved;
  pellam::MaterialHash gone;
  nlohmann::json document;
};

}  // namespace engine::material_test

namespace engine::material_test {

// A short Recording with a hash of its own, held nowhere yet.
inline pellam::MaterialRef new_test_material() {
  const std::uint32_t seed = fresh_seed();
  auto material = std::make_shared<pellam::Material>();
  material->payload = pellam::Recording{std::nullopt, {static_cast<float>(seed), 0.25f}};
  material->name = "held " + std::to_string(seed);
  material->content_hash = pellam::hash_samples(material->recording()->samples);
  return material;
}

// Puts the material in the process-wide load table, without a file, and
// when `published` in the material cache too (with an empty analysis, so
// that no loader job runs). Answers the held material.
inline pellam::MaterialRef hold_material(const pellam::MaterialRef& material, bool published) {
  const std::shared_ptr<pellam::MaterialLoadTable>& table = pellam::material_load_table();
  pellam::MaterialRef held = table->insert(material, std::nullopt, false);
  if (published) {
    table->set_analysis(held->content_hash, std::make_shared<const pellam::SoundAnalysis>());
    publish_material(held);
  }
  return held;
}

inline pellam::MaterialRef held_material(bool published) { return hold_material(new_test_material(), published); }

}  // namespace engine::material_test
