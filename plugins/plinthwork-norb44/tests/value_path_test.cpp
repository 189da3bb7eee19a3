// The audio object's value path against the JSON command entry: the host's
// parameter values, played through the audio object on the module's own
// engine, leave the same drained document and journal as the same commands
// sent as JSON requests to a second engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/commands/document_commands.h"
#include "engine/src/tests/engine_test_support.h"
#include "host/param_desc.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "plugins/plinthwork-norb44/exported_records.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/plugin_audio.h"

namespace norb44 {
namespace {

engine::Engine module_engine() {
  std::optional<std::string_view> modules;
  const std::string_view text = design_modules_text();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text.substr(first).rfind("null", 0) != 0) modules = text;
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                              modules);
  if (!built) throw std::runtime_error(built.error());
  return std::move(*built);
}

// The module's engine, with every command the audio object sends written
// down as the JSON request that asks for the same change.
class WrittenDownEngine final : public EnginePort {
 public:
  WrittenDownEngine(engine::Engine engine, std::vector<std::string>& requests)
      : inner_(std::move(engine)), requests_(requests) {}

  engine::Engine& engine() { return inner_.engine(); }

  bool feature_enabled(std::string_view name) const override { return inner_.feature_enabled(name); }
  engine::PreparedSoundRef take_sound_record(engine::PreparedSoundRef record) override {
    return inner_.take_sound_record(std::move(record));
  }
  void apply_command(const engine::DocumentCommand& command, std::string_view participant) override {
    requests_.push_back(engine::command_request_json(command, participant).dump());
    inner_.apply_command(command, participant);
  }
  std::optional<std::size_t> bind_value(std::string_view key) override {
    const std::optional<std::size_t> bound = inner_.bind_value(key);
    if (bound) {
      if (keys_.size() <= *bound) keys_.resize(*bound + 1);
      keys_[*bound] = std::string(key);
    }
    return bound;
  }
  void set_value(std::size_t bound, double value, std::string_view participant) override {
    requests_.push_back(engine::command_request_json(engine::PanelSet{keys_.at(bound), value}, participant).dump());
    inner_.set_value(bound, value, participant);
  }
  std::function<void()> journal_drain() const override { return inner_.journal_drain(); }
  void prepare(double rate) override { inner_.prepare(rate); }
  void set_velocity(double velocity) override { inner_.set_velocity(velocity); }
  void note_on(double note, double rate, bool accent) override { inner_.note_on(note, rate, accent); }
  void note_off(double note) override { inner_.note_off(note); }
  void all_notes_off() override { inner_.all_notes_off(); }
  bool has_sequencer() const override { return inner_.has_sequencer(); }
  double reference_note() const override { return inner_.reference_note(); }
  void start_sequencer(double rate) override { inner_.start_sequencer(rate); }
  void stop_sequencer() override { inner_.stop_sequencer(); }
  void rewind_sequencer() override { inner_.rewind_sequencer(); }
  void set_host_clock(std::optional<engine::HostClock> clock) override { inner_.set_host_clock(clock); }
  void render(std::span<float> left, std::span<float> right) override { inner_.render(left, right); }
  std::uint64_t active_voices() const override { return inner_.active_voices(); }
  std::string status_json() override { return inner_.status_json(); }
  std::optional<std::int64_t> sequencer_step() const override { return inner_.sequencer_step(); }

 private:
  EngineAdapter inner_;
  std::vector<std::string>& requests_;
  std::vector<std::string> keys_;
};

class HostValues final : public host::ParamValues {
 public:
  HostValues() : values(initial_param_values(default_instrument_document().controls)) {}
  double value(std::uint32_t index) const override { return index < values.size() ? values[index] : 0.0; }
  std::vector<double> values;
};

// A host's session: seeded automation that first moves every row once, in a
// shuffled order and a few rows a block, then moves random rows; every so
// often an undo or a redo (the values a few blocks back, or forward again)
// or the module's preset, all of which reach the audio object as the new
// values of many rows at once.
TEST(ValuePath, TheAudioObjectsValuesJournalAsTheirJsonRequestsDo) {
  std::vector<std::string> requests;
  auto port = std::make_unique<WrittenDownEngine>(module_engine(), requests);
  WrittenDownEngine& written = *port;
  PluginAudio audio(std::move(port), 48000.0);
  audio.set_offline(true);

  const std::span<const host::ParamDesc> rows = params();
  const auto host_values = std::make_shared<HostValues>();
  HostValues& values = *host_values;
  host::AudioContext context;
  context.values = host_values;
  std::vector<float> left(64), right(64);
  host::AudioBlock block;
  block.output_left = left;
  block.output_right = right;
  block.frames = left.size();

  std::mt19937 random(20261218);
  std::vector<std::size_t> first_order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) first_order[i] = i;
  std::shuffle(first_order.begin(), first_order.end(), random);
  const auto random_value = [&](const host::ParamDesc& row) {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const double v = row.min + u * (row.max - row.min);
    return row.kind == host::ParamKind::Continuous ? v : std::round(v);
  };
  const std::map<std::string, double> preset_values = presets().front().params;

  std::vector<std::vector<double>> undo{values.values};
  std::vector<std::vector<double>> redo;
  std::size_t next_first = 0;
  constexpr int kBlocks = 1500;
  for (int n = 0; n < kBlocks; ++n) {
    const int what = static_cast<int>(random() % 40);
    if (n > 60 && what == 0 && undo.size() > 1) {
      redo.push_back(values.values);
      values.values = undo.back();
      undo.pop_back();
    } else if (n > 60 && what == 1 && !redo.empty()) {
      undo.push_back(values.values);
      values.values = redo.back();
      redo.pop_back();
    } else if (n > 60 && what == 2) {
      undo.push_back(values.values);
      redo.clear();
      for (const host::ParamDesc& row : rows) {
        if (const auto found = preset_values.find(row.key); found != preset_values.end()) {
          values.values[row.id] = found->second;
        }
      }
    } else {
      undo.push_back(values.values);
      redo.clear();
      const int moved = 1 + static_cast<int>(random() % 5);
      for (int k = 0; k < moved; ++k) {
        const std::size_t row =
            next_first < first_order.size() ? first_order[next_first++] : random() % rows.size();
        values.values[row] = random_value(rows[row]);
      }
    }
    audio.process(context, block);
  }
  ASSERT_EQ(next_first, rows.size()) << "every row has been moved";

  engine::Engine by_json = module_engine();
  for (const std::string& request : requests) ASSERT_TRUE(by_json.run_command_json(request)) << request;

  engine::Engine& played = written.engine();
  const engine::DocumentStore& audio_side = played.document_store();
  const engine::DocumentStore& json_side = by_json.document_store();
  // More than the history keeps, so it was folded too.
  ASSERT_GT(audio_side.next_seq(), engine::kDocumentHistoryLimit);
  EXPECT_EQ(audio_side.next_seq(), json_side.next_seq());
  EXPECT_EQ(audio_side.command_count(), json_side.command_count());
  EXPECT_EQ(audio_side.vrel_store().history(), json_side.vrel_store().history());
  EXPECT_EQ(audio_side.vrel_store().stacks().undo, json_side.vrel_store().stacks().undo);
  EXPECT_EQ(audio_side.vrel_store().stacks().redo, json_side.vrel_store().stacks().redo);
  EXPECT_EQ(audio_side.document(), json_side.document());
  EXPECT_EQ(played.design().document, by_json.design().document);
  EXPECT_EQ(played.status_json(), by_json.status_json());

  // The values the model reads follow the document on both sides.
  const engine::TrimmedSlots& slots = engine::EngineTestAccess::core(played).values;
  const engine::TrimmedSlots& json_slots = engine::EngineTestAccess::core(by_json).values;
  ASSERT_EQ(slots.size(), json_slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    EXPECT_EQ(slots.held(s), json_slots.held(s)) << s;
    EXPECT_EQ(slots.stored(s), json_slots.stored(s)) << s;
  }
}

// Values the store refuses (no such control, a value that is no number)
// are counted as the JSON entry counts them, so the ids of what follows
// still agree; a value beyond the range is kept at its end.
TEST(ValuePath, RefusedAndClampedValuesAgreeWithTheJsonEntry) {
  engine::Engine bound = module_engine();
  engine::Engine by_json = module_engine();
  const std::string_view cutoff = params()[16].key;
  const std::size_t unknown = bound.bind_value("no_such_control");
  const std::size_t known = bound.bind_value(cutoff);
  const std::pair<std::size_t, double> sets[] = {
      {unknown, 0.5},
      {known, std::numeric_limits<double>::quiet_NaN()},
      {known, 1e9},
      {known, -1e9},
      {known, 0.3},
  };
  for (const auto& [handle, value] : sets) {
    bound.set_value(handle, value, engine::kHostParticipant);
    const std::string_view key = handle == unknown ? std::string_view("no_such_control") : cutoff;
    ASSERT_TRUE(by_json.run_command_json(
        engine::command_request_json(engine::PanelSet{key, value}, engine::kHostParticipant).dump()));
  }
  EXPECT_EQ(bound.document_store().command_count(), std::size(sets));
  EXPECT_EQ(bound.document_store().command_count(), by_json.document_store().command_count());
  EXPECT_EQ(bound.document_store().next_seq(), 3u);
  EXPECT_EQ(bound.document_store().vrel_store().history(), by_json.document_store().vrel_store().history());
  EXPECT_EQ(bound.design().document, by_json.design().document);
}

}  // namespace
}  // namespace norb44
