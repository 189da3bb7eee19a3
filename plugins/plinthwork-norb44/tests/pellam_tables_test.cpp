// The processor factory builds the layer sources' shared tables, so that a
// source made and rendered on the audio thread never builds one there.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/harmonic_table.h"
#include "engine/pellam/pellam-engines/modal_engine.h"
#include "plugins/plinthwork-norb44/definition.h"

namespace norb44 {
namespace {

TEST(PellamTables, ProcessorFactoryWarmsThemBeforeTheAudioThreadAsks) {
  const auto audio = definition().processor(48000.0);
  ASSERT_NE(audio, nullptr);
  const pellam::TableBuilds warmed = pellam::blep_table_builds();
  EXPECT_EQ(warmed.total, 1u);

  std::thread audio_thread([] {
    common::AudioThreadScope marked;
    pellam::BlepOscillator sub(48000.0f);
    std::array<float, 256> out{};
    sub.render(pellam::SubSettings{.level = 1.0f, .wave = 2, .enabled = 1}, pellam::PitchLane{}, out);
  });
  audio_thread.join();

  const pellam::TableBuilds after = pellam::blep_table_builds();
  EXPECT_EQ(after.total, warmed.total);
  EXPECT_EQ(after.on_audio_thread, 0u);
}

TEST(PellamTables, ProcessorFactoryWarmsEverySourceTable) {
  const auto audio = definition().processor(48000.0);
  ASSERT_NE(audio, nullptr);
  // The shared tables build off the path to the first block, at idle
  // priority: on a busy machine they may finish well after the factory.
  const auto all_built = [] {
    for (const pellam::TableBuilds builds : {pellam::blep_table_builds(), pellam::builtin_table_builds(),
                                             pellam::harmonic_table_builds(), pellam::modal_table_builds()}) {
      if (builds.total == 0) return false;
    }
    return true;
  };
  for (int wait = 0; wait < 600 && !all_built(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const pellam::TableBuilds builds : {pellam::blep_table_builds(), pellam::builtin_table_builds(),
                                           pellam::harmonic_table_builds(), pellam::modal_table_builds()}) {
    EXPECT_EQ(builds.total, 1u);
    EXPECT_EQ(builds.on_audio_thread, 0u);
  }
}

}  // namespace
}  // namespace norb44
