// The block path of the shell: the host's events, the editor's notes, the
// parameter changes and the transport as the audio object receives them.

#include <cmath>
#include <limits>
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/poison_mutex.h"
#include "host/block_events.h"
#include "host/plugin_audio.h"
#include "host/tests/test_rows.h"
#include "host/ui_jobs.h"
#include "host/vst3_component.h"
#include "host/vst3_internal.h"

namespace host {
namespace {

using host::testing::make_row;

// Owns a copy of the events, so the record stays readable after the block and the buffers behind
// it are gone.
struct SeenBlock {
  std::vector<BlockEvent> events;
  std::uint64_t frames = 0;
  TransportSnapshot transport;
  // The value of parameter 0 at the moment of the call, in plain units rather than 0 to 1.
  double cutoff = 0.0;
};

// Remembers every block and writes 0.5 into its outputs.
class RecordingAudio final : public PluginAudio {
 public:
  // Keeps a reference to a vector it does not own; that vector must outlive the object, and
  // records survive when one object is replaced by another.
  explicit RecordingAudio(std::vector<SeenBlock>& seen) : seen_(seen) {}
  void set_sample_rate(double) override {}
  void reset() override {}
  void apply_patch_matrix(const PatchMatrix&) override {}
  void take_sound_document(std::shared_ptr<const nlohmann::json>) override {}
  void process(const AudioContext& context, const AudioBlock& block) override {
    // The braces fill SeenBlock by position: events, frames, transport, cutoff. Reordering its
    // fields would break this line.
    seen_.push_back({{block.events.begin(), block.events.end()}, block.frames, block.transport,
                     context.values->value(0)});
    // 0.5 marks samples that were really rendered. The tests tell them from 0.0 (silenced by the
    // component) and 9.0 (never written).
    std::fill(block.output_left.begin(), block.output_left.end(), 0.5f);
    std::fill(block.output_right.begin(), block.output_right.end(), 0.5f);
  }
  void set_aux_output_mask(std::uint32_t) override {}
  void render_aux_outputs(std::span<float* const>) override {}

 private:
  std::vector<SeenBlock>& seen_;
};

// A host-side event list built by hand to the VST3 binary layout: an object whose first word
// points at a table of functions. The component calls through that table and hands back the same
// pointer as self, which of() turns into the list again.
class EventList {
 public:
  static EventList& of(void* self) { return *static_cast<EventList*>(self); }
  static vst::tresult query(void*, const std::uint8_t*, void**) noexcept { return vst::kNoInterface; }
  // Serves as both addRef and release. The count never moves and nothing is deleted, so the
  // lifetime stays with whoever owns the list.
  static std::uint32_t one(void*) noexcept { return 1; }
  static std::int32_t count(void* self) noexcept { return static_cast<std::int32_t>(of(self).events.size()); }
  // No bounds check: the index must lie between 0 and count() - 1.
  static vst::tresult get(void* self, std::int32_t i, vst::Event* e) noexcept {
    *e = of(self).events[static_cast<std::size_t>(i)];
    return vst::kResultOk;
  }
  static vst::tresult add(void*, vst::Event*) noexcept { return vst::kResultFalse; }
  // Slot order is the contract: the three base interface functions first, then count, get and add.
  static constexpr vst::IEventListVtbl kVtbl{{query, one, one}, count, get, add};
  // Must stay the first member, because get() passes the object's own address off as the interface
  // pointer.
  const vst::IEventListVtbl* vtbl = &kVtbl;
  std::vector<vst::Event> events;
  vst::IEventList* get() { return reinterpret_cast<vst::IEventList*>(this); }
};

// One queue per parameter, each with its points.
class ParamChanges {
 public:
  // Uses the same layout as EventList, with the table pointer first, since data() casts the
  // address of a Queue to the interface.
  struct Queue {
    static Queue& of(void* self) { return *static_cast<Queue*>(self); }
    static vst::ParamID id(void* self) noexcept { return of(self).param; }
    static std::int32_t count(void* self) noexcept { return static_cast<std::int32_t>(of(self).values.size()); }
    // Every point is reported at sample offset 0, so only its index tells which point is the last.
    static vst::tresult point(void* self, std::int32_t i, std::int32_t* offset, double* v) noexcept {
      *offset = 0;
      *v = of(self).values[static_cast<std::size_t>(i)];
      return vst::kResultOk;
    }
    static vst::tresult add(void*, std::int32_t, double, std::int32_t*) noexcept { return vst::kResultFalse; }
    static constexpr vst::IParamValueQueueVtbl kVtbl{{EventList::query, EventList::one, EventList::one}, id, count,
                                                     point, add};
    const vst::IParamValueQueueVtbl* vtbl = &kVtbl;
    vst::ParamID param = 0;
    std::vector<double> values;
  };
  static ParamChanges& of(void* self) { return *static_cast<ParamChanges*>(self); }
  static std::int32_t count(void* self) noexcept { return static_cast<std::int32_t>(of(self).queues.size()); }
  // The pointer leads into the vector's storage. It holds until a queue is added or the vector is
  // cleared, which happens here only between process calls.
  static vst::IParamValueQueue* data(void* self, std::int32_t i) noexcept {
    return reinterpret_cast<vst::IParamValueQueue*>(&of(self).queues[static_cast<std::size_t>(i)]);
  }
  // Refuses new queues, so the component can only read the changes.
  static vst::IParamValueQueue* add(void*, const vst::ParamID*, std::int32_t*) noexcept { return nullptr; }
  static constexpr vst::IParameterChangesVtbl kVtbl{{EventList::query, EventList::one, EventList::one}, count, data,
                                                    add};
  const vst::IParameterChangesVtbl* vtbl = &kVtbl;
  std::vector<Queue> queues;
  // Values are normalized, 0 to 1, as a host sends them. Neither the id nor the range is checked,
  // so tests can pass unknown parameters and bad numbers.
  void add_queue(vst::ParamID id, std::vector<double> values) {
    queues.emplace_back();
    queues.back().param = id;
    queues.back().values = std::move(values);
  }
  vst::IParameterChanges* get() { return reinterpret_cast<vst::IParameterChanges*>(this); }
};

// The braces follow the VST3 field order: channel, pitch, tuning, velocity, length, note id. An id
// of -1 means the host gives none.
vst::Event note_on(std::int16_t pitch, float velocity, std::int32_t offset = 0) {
  vst::Event e{};
  e.type = vst::kNoteOnEvent;
  e.sample_offset = offset;
  e.note_on = {0, pitch, 0.0f, velocity, 0, -1};
  return e;
}

// The field order differs from a note on: channel, pitch, velocity, note id, tuning.
vst::Event note_off(std::int16_t pitch, std::int32_t offset = 0) {
  vst::Event e{};
  e.type = vst::kNoteOffEvent;
  e.sample_offset = offset;
  e.note_off = {0, pitch, 0.0f, -1, 0.0f};
  return e;
}

// The number is unsigned because VST3 goes past the MIDI controllers: 128 is channel pressure and
// 129 pitch bend. The values are signed bytes, and only pitch bend uses the second one.
vst::Event controller(std::uint8_t number, std::int8_t value, std::int8_t value2 = 0) {
  vst::Event e{};
  e.type = vst::kLegacyMIDICCOutEvent;
  e.midi_cc_out = {number, 0, value, value2};
  return e;
}

BlockEvent block_event(BlockEventKind kind, std::uint8_t d1 = 0, std::uint8_t d2 = 0, std::uint8_t d3 = 0,
                       std::uint32_t offset = 0) {
  return BlockEvent{static_cast<std::uint8_t>(kind), d1, d2, d3, offset};
}

// Compares all five fields, so a wrong offset fails a test just as a wrong note does.
bool same(const BlockEvent& a, const BlockEvent& b) {
  return a.kind == b.kind && a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && a.offset == b.offset;
}

TEST(BlockEventFromHost, TurnsTheHostsEventsIntoBlockEvents) {
  using K = BlockEventKind;
  struct Case {
    const char* what;
    vst::Event in;
    std::optional<BlockEvent> out;
  };
  vst::Event other{};
  other.type = 3;  // a data event
  // Velocities are scaled by 127 and rounded: 0.004 gives 0.508, so 1; 0.003 gives 0.381, so 0;
  // 0.5 gives 63.5, so 64. Pitches are clamped rather than wrapped: -5 becomes 0, 200 becomes 127.
  // A controller value of -1 is the byte 0xFF and keeps its low seven bits, 0x7F.
  const Case cases[] = {
      {"velocity 0.004 rounds to 1", note_on(60, 0.004f), block_event(K::NoteOn, 60, 1)},
      {"velocity 0.003 rounds to 0: a note off", note_on(60, 0.003f), block_event(K::NoteOff, 60)},
      {"NaN velocity", note_on(60, std::numeric_limits<float>::quiet_NaN()), block_event(K::NoteOff, 60)},
      {"velocity above 1", note_on(60, 3.0f), block_event(K::NoteOn, 60, 127)},
      {"pitch below the keys", note_on(-5, 0.5f), block_event(K::NoteOn, 0, 64)},
      {"pitch above the keys", note_on(200, 0.5f), block_event(K::NoteOn, 127, 64)},
      {"note off", note_off(300), block_event(K::NoteOff, 127)},
      {"channel pressure", controller(128, -1), block_event(K::ChannelPressure, 0x7F)},
      {"pitch bend", controller(129, 0x10, 0x40), block_event(K::PitchBend, 0, 0x10, 0x20)},
      {"all sound off", controller(120, 0), block_event(K::AllNotesOff)},
      {"all notes off", controller(123, 0), block_event(K::AllNotesOff)},
      {"controller", controller(7, 100), block_event(K::Controller, 7, 100)},
      {"controller numbers from 130", controller(130, 1), std::nullopt},
      {"other event types", other, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<BlockEvent> got = block_event_from_host(c.in);
    // Fatal on purpose: the comparison below dereferences both optionals, so they must agree on
    // holding a value.
    ASSERT_EQ(got.has_value(), c.out.has_value());
    if (got) {
      EXPECT_TRUE(same(*got, *c.out));
    }
  }
  // The bend as one 16-bit number.
  const BlockEvent bend = *block_event_from_host(controller(129, 0x10, 0x40));
  // The host sends two 7-bit halves, low 0x10 and high 0x40. Joined they are 0x40 * 128 + 0x10 =
  // 0x2010, which is then split into bytes 0x10 and 0x20. The centre is 0x2000, so this bend is 16
  // steps above it.
  EXPECT_EQ(bend.data2 | (bend.data3 << 8), 0x2010);
}

TEST(BlockEventList, SortsByOffsetKeepingTheOrderOfEqualOffsets) {
  for (std::size_t n : {std::size_t{5}, std::size_t{20}, std::size_t{21}, std::size_t{256}}) {
    SCOPED_TRACE(n);
    BlockEventList list;
    for (std::size_t i = 0; i < n; ++i) {
      // data1 records the order of arrival; it fits a byte because n is at most 256. With n = 5
      // the offsets are 1, 0, 3, 2, 1, so the sorted order of arrival numbers is 1, 0, 4, 3, 2,
      // with 0 still ahead of 4.
      list.push(block_event(BlockEventKind::NoteOn, static_cast<std::uint8_t>(i), 1, 0,
                            static_cast<std::uint32_t>((n - i) % 4)));
    }
    if (n == 256) {
      // 256 events fill the list; the next push is refused and reports it by returning false.
      EXPECT_FALSE(list.push(block_event(BlockEventKind::NoteOn)));
    }
    list.sort_by_offset();
    for (std::size_t i = 1; i < list.count; ++i) {
      const BlockEvent& a = list.items[i - 1];
      const BlockEvent& b = list.items[i];
      ASSERT_TRUE(a.offset < b.offset || (a.offset == b.offset && a.data1 < b.data1)) << i;
    }
  }
}

// Drives a real component as a host would. Tests queue events and parameter changes, call block()
// and then read what the audio object received from seen_. No audio object exists until setup() is
// called.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    // The range is 0 to 100, so a normalized 0.3 reads as 30.
    rows_ = {make_row(0, "cutoff", 0.0, 100.0, 50.0)};
    descriptor_.id = "process-test";
    descriptor_.class_id = {1, 2, 3, 5};
    descriptor_.params = [this] { return std::span<const ParamDesc>(rows_); };
    descriptor_.default_cables = [] { return std::vector<Cable>{}; };
    descriptor_.presets = [] { return std::vector<Preset>{Preset{"As exported", {}, {}}}; };
    // Each object made here appends to the same seen_, so the record runs on when setup() replaces
    // the object.
    descriptor_.processor = [this](double) -> std::unique_ptr<PluginAudio> {
      return std::make_unique<RecordingAudio>(seen_);
    };
    component_ = std::make_unique<vst3::Vst3Component>(descriptor_);
  }
  // The body runs before any member is destroyed, so jobs that run here still find the component
  // and the record alive.
  ~ProcessTest() override { run_ui_jobs(); }

  // Runs one process call with everything queued since the last one. Passing 1 for channels
  // describes a mono bus, although two buffers are always supplied.
  vst::tresult block(std::int32_t frames, std::int32_t channels = 2) {
    // 9.0 is a value neither the component nor the audio object writes in these tests, so
    // untouched output shows. At least one sample is allocated, so left_[0] can be read even after
    // a block of zero frames.
    left_.assign(static_cast<std::size_t>(std::max(frames, 1)), 9.0f);
    right_.assign(left_.size(), 9.0f);
    buffers_ = {left_.data(), right_.data()};
    // The silence flags start out set, so a test can see that a rendered block clears them.
    bus_ = {channels, 7, buffers_.data()};
    vst::ProcessData data{};
    data.symbolic_sample_size = vst::kSample32;
    data.num_samples = frames;
    data.num_outputs = 1;
    data.outputs = &bus_;
    data.input_events = events_.get();
    data.input_parameter_changes = changes_.get();
    data.process_context = context_ ? &*context_ : nullptr;
    const vst::tresult r = component_->process(&data);
    // Cleared after each call, so an event seen in a later block was carried over by the component
    // and not sent twice.
    events_.events.clear();
    changes_.queues.clear();
    return r;
  }
  // Builds the audio object, or replaces the present one. A failed ASSERT leaves only this helper,
  // not the calling test.
  void setup() { ASSERT_EQ(component_->setup_processing(nullptr), vst::kResultOk); }

  std::vector<ParamDesc> rows_;
  ProductDescriptor descriptor_;
  std::vector<SeenBlock> seen_;
  // Declared after the rows, descriptor and record, and so destroyed before them; the descriptor's
  // callbacks reach those members through this.
  std::unique_ptr<vst3::Vst3Component> component_;
  EventList events_;
  ParamChanges changes_;
  // Unlike events and changes, this stays set from block to block. While empty, the component gets
  // a null process context.
  std::optional<vst::ProcessContext> context_;
  std::vector<float> left_, right_;
  std::array<void*, 2> buffers_{};
  vst::AudioBusBuffers bus_{};
};

TEST_F(ProcessTest, WithoutAnAudioObjectTheOutputsAreZerosAndAbsentDataIsRefused) {
  events_.events = {note_on(60, 0.5f)};
  EXPECT_EQ(block(32), vst::kResultOk);
  // The buffers held 9.0 before the call, so zeros prove that the component itself wrote the
  // silence.
  EXPECT_EQ(left_, std::vector<float>(32, 0.0f));
  EXPECT_EQ(right_, std::vector<float>(32, 0.0f));
  EXPECT_EQ(component_->process(nullptr), vst::kInvalidArgument);
}

TEST_F(ProcessTest, EventsArriveSortedHostBeforeEditorAndAtMost256) {
  setup();
  ASSERT_NE(component_->engine, nullptr);
  // Sent before the host's events are queued, yet it must come after those at the same offset.
  ASSERT_TRUE(component_->engine->send_note(40, true, 90));
  events_.events = {note_off(61, 64), note_on(60, 1.0f, 0), controller(7, 5)};
  // An offset before the block counts as 0. The controller therefore ties with the note on and
  // keeps its place behind it, while the note off at 64 moves to the end.
  events_.events[2].sample_offset = -3;
  EXPECT_EQ(block(128), vst::kResultOk);
  ASSERT_EQ(seen_.size(), 1u);
  const std::vector<BlockEvent>& got = seen_[0].events;
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(same(got[0], block_event(BlockEventKind::NoteOn, 60, 127, 0, 0)));
  EXPECT_TRUE(same(got[1], block_event(BlockEventKind::Controller, 7, 5, 0, 0)));
  EXPECT_TRUE(same(got[2], block_event(BlockEventKind::NoteOn, 40, 90, 0, 0)));
  EXPECT_TRUE(same(got[3], block_event(BlockEventKind::NoteOff, 61, 0, 0, 64)));
  EXPECT_EQ(left_, std::vector<float>(128, 0.5f));
  EXPECT_EQ(bus_.silence_flags, 0u);

  // 300 host notes: 256 arrive, the other 44 open the next block (late, so
  // at its start) and the editor's note follows them.
  ASSERT_TRUE(component_->engine->send_note(41, false, 0));
  // All share offset 9, so sorting cannot change their order and the pitch shows which ones were
  // left over.
  for (int i = 0; i < 300; ++i) events_.events.push_back(note_on(static_cast<std::int16_t>(i % 128), 0.5f, 9));
  block(64);
  ASSERT_EQ(seen_.back().events.size(), 256u);
  EXPECT_EQ(seen_.back().events.back().data1, 255 % 128);
  block(64);
  ASSERT_EQ(seen_.back().events.size(), 45u);
  // The leftovers are host notes 256 to 299, with pitches 0 to 43. Their offset of 9 belonged to
  // the earlier block, so they now sound at 0.
  for (std::size_t i = 0; i < 44; ++i) {
    EXPECT_TRUE(same(seen_.back().events[i], block_event(BlockEventKind::NoteOn, (256 + i) % 128, 64, 0, 0))) << i;
  }
  EXPECT_TRUE(same(seen_.back().events[44], block_event(BlockEventKind::NoteOff, 41)));
}

TEST_F(ProcessTest, NoNoteOffIsLostHoweverManyEventsABlockBrings) {
  setup();
  // Four blocks' worth of events at once: every note of 128 keys started
  // and ended three times, with controllers between. All arrive over the
  // next blocks.
  for (int round = 0; round < 3; ++round) {
    for (std::int16_t key = 0; key < 128; ++key) {
      events_.events.push_back(note_on(key, 0.5f, 3));
      // Keys stop at 127, which still fits the signed controller value.
      events_.events.push_back(controller(7, static_cast<std::int8_t>(key)));
      events_.events.push_back(note_off(key, 5));
    }
  }
  // Runs once before the loop, which reads the newest record. The 1,152 events drain as four full
  // blocks of 256 and one of 128, and that short block ends the loop.
  block(32);
  while (seen_.back().events.size() == kMaxBlockEvents) block(32);
  std::size_t offs = 0;
  std::size_t arrived = 0;
  for (const SeenBlock& seen : seen_) {
    for (const BlockEvent& e : seen.events) {
      offs += e.kind == static_cast<std::uint8_t>(BlockEventKind::NoteOff) ? 1 : 0;
      ++arrived;
    }
  }
  EXPECT_EQ(arrived, 3u * 128u * 3u);
  EXPECT_EQ(offs, 3u * 128u);

  // A held store that overflows too keeps its note offs: 2,000 controllers
  // and then 300 note offs in one block, nothing rendered for a while.
  seen_.clear();
  for (int i = 0; i < 2000; ++i) events_.events.push_back(controller(7, 1));
  for (int i = 0; i < 300; ++i) events_.events.push_back(note_off(static_cast<std::int16_t>(i % 128)));
  // The second empty block brings no events of its own; it checks that notes already held survive
  // being held again.
  block(0);
  block(0);
  EXPECT_TRUE(seen_.empty());
  // 300 note offs cannot fit one block of 256, so they need at least two; eight leave ample room.
  for (int i = 0; i < 8; ++i) block(32);
  offs = 0;
  for (const SeenBlock& seen : seen_) {
    for (const BlockEvent& e : seen.events) offs += e.kind == static_cast<std::uint8_t>(BlockEventKind::NoteOff) ? 1 : 0;
  }
  EXPECT_EQ(offs, 300u);
}

TEST(HeldEvents, KeepsOrderAndPrefersNoteOffsWhenFull) {
  using K = BlockEventKind;
  HeldEvents held;
  held.hold(block_event(K::NoteOn, 1, 9, 0, 40));
  // hold_first puts its events ahead of those already held and keeps their own order, as needed
  // for events that were due earlier.
  held.hold_first(std::vector<BlockEvent>{block_event(K::NoteOff, 2), block_event(K::Controller, 3)});
  ASSERT_EQ(held.count, 3u);
  EXPECT_TRUE(same(held.items[0], block_event(K::NoteOff, 2)));
  EXPECT_TRUE(same(held.items[1], block_event(K::Controller, 3)));
  EXPECT_TRUE(same(held.items[2], block_event(K::NoteOn, 1, 9)));  // late: at offset 0

  // Full of note ons: a note on more is dropped, a note off takes the place
  // of the newest note on, and all notes off likewise.
  held.count = 0;
  for (std::size_t i = 0; i < kMaxHeldEvents; ++i) held.hold(block_event(K::NoteOn, static_cast<std::uint8_t>(i % 128), 1));
  held.hold(block_event(K::NoteOn, 100, 2));
  held.hold(block_event(K::NoteOff, 100));
  held.hold(block_event(K::AllNotesOff));
  held.hold_first(std::vector<BlockEvent>{block_event(K::NoteOff, 99)});
  ASSERT_EQ(held.count, kMaxHeldEvents);
  EXPECT_TRUE(same(held.items[0], block_event(K::NoteOff, 99)));
  EXPECT_TRUE(same(held.items[kMaxHeldEvents - 2], block_event(K::NoteOff, 100)));
  EXPECT_TRUE(same(held.items[kMaxHeldEvents - 1], block_event(K::AllNotesOff)));
  // With N places, the fill ends at note N - 1. The two held events push out notes N - 1 and N -
  // 2, and the event put in front pushes out N - 3. The newest note left is N - 4, moved up one
  // place to index N - 3.
  EXPECT_TRUE(same(held.items[kMaxHeldEvents - 3], block_event(K::NoteOn, (kMaxHeldEvents - 4) % 128, 1)));

  // Moving out: as many as the list takes, the rest stay in order.
  BlockEventList list;
  // One place is already taken, so 255 held events move, oldest first, starting with the note off
  // put in front.
  list.push(block_event(K::Controller, 1));
  held.move_into(list);
  EXPECT_TRUE(list.full());
  EXPECT_EQ(held.count, kMaxHeldEvents - (kMaxBlockEvents - 1));
  EXPECT_TRUE(same(list.items[1], block_event(K::NoteOff, 99)));
  EXPECT_TRUE(same(held.items[held.count - 1], block_event(K::AllNotesOff)));
}

TEST_F(ProcessTest, ABlockThatRendersNothingKeepsItsNotesForTheNext) {
  setup();
  struct Case {
    const char* what;
    std::int32_t frames;
    std::int32_t channels;
  };
  // Both cases return success without calling the audio object, one for lack of frames and one for
  // lack of a second channel.
  for (const Case& c : {Case{"zero frames", 0, 2}, Case{"a mono output bus", 32, 1}}) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    ASSERT_TRUE(component_->engine->send_note(50, false, 0));
    events_.events = {note_off(60, 10), controller(7, 1)};
    EXPECT_EQ(block(c.frames, c.channels), vst::kResultOk);
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(left_[0], 9.0f);  // left as the host gave it
    events_.events = {note_on(62, 0.5f, 5)};
    block(32);
    ASSERT_EQ(seen_.size(), 1u);
    const std::vector<BlockEvent>& got = seen_[0].events;
    // Four events went in before the rendered block's own note, counting the editor's, but the
    // controller is not carried over: only notes outlive a block that renders nothing.
    ASSERT_EQ(got.size(), 3u);
    // In the order they were due: the editor's note at 0, the host's at 10.
    EXPECT_TRUE(same(got[0], block_event(BlockEventKind::NoteOff, 50)));
    EXPECT_TRUE(same(got[1], block_event(BlockEventKind::NoteOff, 60)));
    // This note belongs to the current block and keeps its offset of 5; the carried ones play at
    // 0, ahead of it.
    EXPECT_TRUE(same(got[2], block_event(BlockEventKind::NoteOn, 62, 64, 0, 5)));
  }
}

TEST_F(ProcessTest, TheLastPointOfAQueueIsAppliedEvenWhileNothingRenders) {
  // Only the last point counts: 0.3 of the range 0 to 100 is 30, and the higher 0.9 before it
  // leaves no trace.
  changes_.add_queue(0, {0.1, 0.9, 0.3});
  changes_.add_queue(7, {1.0});  // no such parameter
  block(0);  // no audio object yet, and no frames
  EXPECT_DOUBLE_EQ(component_->engine->param_values()->value(0), 30.0);
  // The object built afterwards sees the value in its first block.
  setup();
  block(16);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_DOUBLE_EQ(seen_[0].cutoff, 30.0);
  // Automation in the block after a replacement reaches the new object.
  changes_.add_queue(0, {0.6});
  setup();
  block(16);
  EXPECT_DOUBLE_EQ(seen_.back().cutoff, 60.0);
}

TEST_F(ProcessTest, AutomationThatIsNoNumberLeavesTheParameterWhereItWas) {
  setup();
  changes_.add_queue(0, {0.4});
  block(16);
  // Infinities are ignored like NaN and not clamped to an end of the range, so the value stays at
  // 40 through all three rounds.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    changes_.add_queue(0, {bad});
    block(16);
    EXPECT_DOUBLE_EQ(seen_.back().cutoff, 40.0) << bad;
  }
  // A finite value out of range is clamped: 2.5 becomes 1, which is 100.
  changes_.add_queue(0, {2.5});
  block(16);
  EXPECT_DOUBLE_EQ(seen_.back().cutoff, 100.0);
  EXPECT_DOUBLE_EQ(component_->engine->current_state().params.at("cutoff"), 100.0);
}

TEST_F(ProcessTest, ABlockTakesNoBlockingLockAndPlaysSilenceWhileTheObjectIsBusy) {
  setup();
  // Read after setup(), which may lock freely. Only the difference counts, so earlier locks do not
  // matter.
  const std::uint64_t before = common::audio_thread_blocking_locks();
  changes_.add_queue(0, {0.2});
  events_.events = {note_on(60, 0.5f, 4), controller(1, 3)};
  block(32);
  EXPECT_EQ(common::audio_thread_blocking_locks(), before);
  ASSERT_EQ(seen_.size(), 1u);

  // setupProcessing or a deactivation holds the object: the block plays
  // silence and hands its notes to the next one.
  {
    std::promise<void> taken;
    std::promise<void> release;
    // The lock is taken on another thread, so the block meets it as it would a host's setup call.
    // The first promise proves the lock is held before the block runs; the second keeps it held
    // until the checks are done.
    std::thread holder([&] {
      auto held = component_->audio.lock();
      taken.set_value();
      release.get_future().wait();
    });
    taken.get_future().wait();
    events_.events = {note_off(60, 7), controller(7, 3)};
    EXPECT_EQ(block(32), vst::kResultOk);
    // A busy object gives zeros, unlike a block without frames or with a mono bus, whose buffers
    // stay as they were.
    EXPECT_EQ(left_, std::vector<float>(32, 0.0f));
    // Must come before the join, or both threads would wait forever. The checks above must not
    // return early either: destroying a thread that is still joinable ends the program.
    release.set_value();
    holder.join();
  }
  EXPECT_EQ(seen_.size(), 1u);
  block(32);
  ASSERT_EQ(seen_.size(), 2u);
  // As with other blocks that render nothing, the note off is kept and the controller is not. Its
  // offset of 7 has become 0.
  ASSERT_EQ(seen_.back().events.size(), 1u);
  EXPECT_TRUE(same(seen_.back().events[0], block_event(BlockEventKind::NoteOff, 60)));
  EXPECT_EQ(common::audio_thread_blocking_locks(), before);
}

TEST_F(ProcessTest, TheTransportComesFromTheProcessContext) {
  setup();
  block(8);
  EXPECT_EQ(seen_.back().transport.has_context, 0);
  // With no context the position is NaN, so a reader can tell an unknown position from the start
  // of the song.
  EXPECT_TRUE(std::isnan(seen_.back().transport.position));
  vst::ProcessContext context{};
  // Only these two flags are set. The musical position is filled in without its flag, to show that
  // the flag decides and not the value.
  context.state = vst::kPlaying | vst::kTempoValid;
  context.tempo = 128.0;
  context.project_time_music = 3.0;
  context.project_time_samples = 4800;
  context.sample_rate = 48000.0;
  context_ = context;
  block(8);
  const TransportSnapshot& t = seen_.back().transport;
  EXPECT_EQ(t.tempo, 128.0);
  EXPECT_TRUE(std::isnan(t.position));  // its flag is not set
  // Sample position and sample rate are passed on although no flag was set for them.
  EXPECT_EQ(t.sample_position, 4800);
  EXPECT_EQ(t.sample_rate, 48000.0);
  EXPECT_EQ(t.has_context, 1);
  EXPECT_EQ(t.playing, 1);
  // The engine offers the same transport outside the block, for readers that are not the audio
  // object.
  EXPECT_EQ(component_->engine->transport_snapshot().tempo, 128.0);
}

}  // namespace
}  // namespace host
