// The instance as the host drives it through its interface tables, with a
// small test product: lifecycle, edits towards the host, saved state.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/plugin_audio.h"
#include "host/session_commands.h"
#include "host/session_store.h"
#include "host/tests/log_capture.h"
#include "host/tests/memory_stream.h"
#include "host/tests/test_product_table.h"
#include "host/tests/test_rows.h"
#include "host/ui_jobs.h"
#include "host/vst3_component.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"
#include "host/vrel_socket.h"

namespace host {
namespace {

using host::testing::LogCapture;
using host::testing::make_row;
using host::testing::MemoryStream;

// Counts the audio objects alive and the rates they were built for.
struct AudioLog {
  // Goes up in the audio object's constructor and down in its destructor, so a replaced object
  // that was not freed would show as 2.
  int alive = 0;
  std::vector<double> rates;
  std::vector<bool> offline;  // what each object was told before its first use
};

// Keeps a reference to the log and writes to it even while being destroyed, so the log has to
// outlive each object built on it. The rate is logged in the constructor only; a call to
// set_sample_rate leaves no mark.
class CountingAudio final : public PluginAudio {
 public:
  CountingAudio(AudioLog& log, double rate) : log_(log) {
    ++log_.alive;
    log_.rates.push_back(rate);
  }
  ~CountingAudio() override { --log_.alive; }
  void set_sample_rate(double) override {}
  void reset() override {}
  void set_offline(bool offline) override { log_.offline.push_back(offline); }
  void apply_patch_matrix(const PatchMatrix&) override {}
  void take_sound_document(std::shared_ptr<const nlohmann::json>) override {}
  void process(const AudioContext&, const AudioBlock&) override {}
  void set_aux_output_mask(std::uint32_t) override {}
  void render_aux_outputs(std::span<float* const>) override {}

 private:
  AudioLog& log_;
};

// The descriptor's functions capture this object's address, so a product must stay where it was
// built and outlive the components made from it. Rows can be added before a component is created,
// because params() looks at the list when called; growing it later could leave earlier spans
// pointing at freed memory.
struct ShellProduct {
  ShellProduct() {
    rows = {make_row(0, "cutoff", 20.0, 20000.0, 1000.0)};
    descriptor.id = "shell-test";
    descriptor.class_id = {1, 2, 3, 4};
    descriptor.params = [this] { return std::span<const ParamDesc>(rows); };
    descriptor.default_cables = [] { return std::vector<Cable>{}; };
    descriptor.presets = [] { return std::vector<Preset>{Preset{"As exported", {}, {}}}; };
    // Each call makes a new audio object, so the log gains one rate for each build.
    descriptor.processor = [this](double rate) -> std::unique_ptr<PluginAudio> {
      return std::make_unique<CountingAudio>(audio, rate);
    };
  }
  std::vector<ParamDesc> rows;
  AudioLog audio;
  ProductDescriptor descriptor;
};

// A component handler that records what reaches it, and on which thread.
struct RecordingHandler {
  struct Edit {
    // One of b, p or e, for begin, perform and end. Only a perform carries a value; the other two
    // record 0.
    char kind;
    vst::ParamID id;
    double value;
    std::thread::id thread;
  };
  // The interface tables pass plain pointers. This cast back is right because as_handler() gives
  // out the address of the recorder itself.
  static RecordingHandler& of(void* self) { return *static_cast<RecordingHandler*>(self); }
  static vst::tresult query(void*, const std::uint8_t*, void**) noexcept { return vst::kNoInterface; }
  static std::uint32_t add_ref(void* self) noexcept { return static_cast<std::uint32_t>(++of(self).refs); }
  // Only counts and does not delete, as the recorder lives on the test's stack. The count starts
  // at 1 for the test's own hold, so 2 means that the controller holds it as well.
  static std::uint32_t release(void* self) noexcept { return static_cast<std::uint32_t>(--of(self).refs); }
  static vst::tresult begin(void* self, vst::ParamID id) noexcept {
    of(self).edits.push_back({'b', id, 0.0, std::this_thread::get_id()});
    return vst::kResultOk;
  }
  static vst::tresult perform(void* self, vst::ParamID id, double v) noexcept {
    of(self).edits.push_back({'p', id, v, std::this_thread::get_id()});
    return vst::kResultOk;
  }
  static vst::tresult end(void* self, vst::ParamID id) noexcept {
    of(self).edits.push_back({'e', id, 0.0, std::this_thread::get_id()});
    return vst::kResultOk;
  }
  static vst::tresult restart(void* self, std::int32_t flags) noexcept {
    of(self).restarts.push_back({flags, std::this_thread::get_id()});
    return vst::kResultOk;
  }
  // The order of the entries is the contract with the caller, which finds each function by its
  // position in the table.
  static constexpr vst::IComponentHandlerVtbl kVtbl{{query, add_ref, release}, begin, perform, end, restart};

  // Has to stay the first member: whoever uses the object as an interface reads the table pointer
  // at its very start.
  const vst::IComponentHandlerVtbl* vtbl = &kVtbl;
  int refs = 1;
  std::vector<Edit> edits;
  struct Restart {
    std::int32_t flags;
    std::thread::id thread;
  };
  std::vector<Restart> restarts;
  vst::IComponentHandler* as_handler() { return reinterpret_cast<vst::IComponentHandler*>(this); }
};

// A stream whose reads fail from the start.
struct BrokenStream {
  static vst::tresult query(void*, const std::uint8_t*, void**) noexcept { return vst::kNoInterface; }
  // Serves as both add_ref and release. The stream lives on the stack, so nothing has to be
  // counted.
  static std::uint32_t one(void*) noexcept { return 1; }
  static vst::tresult read(void*, void*, std::int32_t, std::int32_t*) noexcept { return vst::kInternalError; }
  static vst::tresult write(void*, void*, std::int32_t, std::int32_t*) noexcept { return vst::kInternalError; }
  static vst::tresult seek(void*, std::int64_t, std::int32_t, std::int64_t*) noexcept { return vst::kResultFalse; }
  static vst::tresult tell(void*, std::int64_t*) noexcept { return vst::kResultFalse; }
  static constexpr vst::IBStreamVtbl kVtbl{{query, one, one}, read, write, seek, tell};
  const vst::IBStreamVtbl* vtbl = &kVtbl;
  vst::IBStream* as_stream() { return reinterpret_cast<vst::IBStream*>(this); }
};

// Holds one instance through four references: the one from its creation and one for each of the
// three interfaces queried. The tests call through the tables, as a host does.
class Vst3ComponentTest : public ::testing::Test {
 protected:
  Vst3ComponentTest() : unknown_(vst3::create_component(product_.descriptor)) {
    component_ = query<vst::IComponentVtbl>(vst::kIComponentIid);
    processor_ = query<vst::IAudioProcessorVtbl>(vst::kIAudioProcessorIid);
    controller_ = query<vst::IEditControllerVtbl>(vst::kIEditControllerIid);
  }
  ~Vst3ComponentTest() override {
    // Jobs still queued are run while the instance exists. Then all four references are given
    // back, and since members are destroyed after this body, the product is still there for the
    // last release.
    run_ui_jobs();
    for (void* iface : {static_cast<void*>(component_), static_cast<void*>(processor_),
                        static_cast<void*>(controller_), static_cast<void*>(unknown_)}) {
      vst::unknown_of(iface).release(iface);
    }
  }

  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  template <class Vtbl>
  vst::Interface<Vtbl>* query(const vst::Tuid& iid) {
    void* out = nullptr;
    EXPECT_EQ(unknown_->vtbl->query_interface(unknown_, iid.data(), &out), vst::kResultOk);
    return static_cast<vst::Interface<Vtbl>*>(out);
  }

  // Declared before unknown_, whose initialiser needs the descriptor.
  ShellProduct product_;
  vst::FUnknown* unknown_;
  vst::Interface<vst::IComponentVtbl>* component_;
  vst::Interface<vst::IAudioProcessorVtbl>* processor_;
  vst::Interface<vst::IEditControllerVtbl>* controller_;
};

TEST_F(Vst3ComponentTest, SetupProcessingReplacesTheAudioObjectAtTheStoredRate) {
  EXPECT_EQ(component_->vtbl->set_active(component_, 0), vst::kResultOk);  // nothing to reset yet
  vst::ProcessSetup setup{0, vst::kSample32, 512, 48000.0};
  EXPECT_EQ(processor_->vtbl->setup_processing(processor_, &setup), vst::kResultOk);
  // A null setup is accepted and uses the rate stored by the call before, hence 48000 twice. Each
  // call builds a new audio object, and one alive shows that the former was freed.
  EXPECT_EQ(processor_->vtbl->setup_processing(processor_, nullptr), vst::kResultOk);
  EXPECT_EQ(product_.audio.rates, (std::vector<double>{48000.0, 48000.0}));
  EXPECT_EQ(product_.audio.alive, 1);

  // Only the offline process mode lets the audio object wait for its worker.
  for (const std::int32_t mode : {1, vst::kOffline, 0}) {
    setup.process_mode = mode;
    EXPECT_EQ(processor_->vtbl->setup_processing(processor_, &setup), vst::kResultOk);
  }
  // Five builds, five entries: the first setup, the null one, then the modes 1, offline and 0.
  // Only the fourth was told to work offline.
  EXPECT_EQ(product_.audio.offline, (std::vector<bool>{false, false, false, true, false}));
}

TEST(Vst3ComponentLifetime, ANullSetupBeforeAnyOtherBuildsAt44100AndTheLastReleaseFreesAll) {
  ShellProduct product;
  vst::FUnknown* unknown = vst3::create_component(product.descriptor);
  void* out = nullptr;
  ASSERT_EQ(unknown->vtbl->query_interface(unknown, vst::kIAudioProcessorIid.data(), &out), vst::kResultOk);
  auto* processor = static_cast<vst::Interface<vst::IAudioProcessorVtbl>*>(out);
  EXPECT_EQ(processor->vtbl->setup_processing(processor, nullptr), vst::kResultOk);
  // With no earlier setup there is no stored rate, so the default of 44100 applies.
  EXPECT_EQ(product.audio.rates, std::vector<double>{44100.0});
  // Taken while this instance still lives and compared as a difference, so instances that other
  // tests left alive do not matter.
  const std::size_t live = vst3::live_instance_count();
  // Both interfaces share one count: the queried one goes and leaves 1, and the last release
  // brings 0 and destroys the instance with its audio object.
  EXPECT_EQ(processor->vtbl->unknown.release(processor), 1u);
  EXPECT_EQ(unknown->vtbl->release(unknown), 0u);
  EXPECT_EQ(product.audio.alive, 0);
  EXPECT_EQ(vst3::live_instance_count(), live - 1);
}

TEST(Vst3ComponentLifetime, TheSessionStoreForgetsAReleasedInstance) {
  ShellProduct product;
  vst::FUnknown* unknown = vst3::create_component(product.descriptor);
  const std::string id = vst3::instance_engine(unknown)->instance_id();
  // Takes the store's lock and gives it back on return. The lock must not be held across a save or
  // a release, which go to the same store.
  const auto held = [&] {
    auto entries = SessionStore::process().lock();
    return entries->contains(id);
  };
  // Saving an instance that never had a session makes no entry.
  ASSERT_TRUE(save_state_with_session(id, vst3::instance_engine(unknown)->current_state()));
  EXPECT_FALSE(held());
  {
    auto entries = SessionStore::process().lock();
    SessionStore::entry(*entries, id).editor = nlohmann::json{{"tab", "fx"}};
  }
  // Now that the store has an entry for the instance, the editor's session is written into the
  // saved text along with the state.
  const auto saved = save_state_with_session(id, vst3::instance_engine(unknown)->current_state());
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("\"tab\""), std::string::npos);
  EXPECT_TRUE(held());
  // The id was copied at the start, because after this release there is no engine left to ask.
  EXPECT_EQ(unknown->vtbl->release(unknown), 0u);
  EXPECT_FALSE(held());
}

TEST_F(Vst3ComponentTest, EditsReachTheHostInOrderOnTheUiThreadOnce) {
  LogCapture log;
  RecordingHandler handler;
  // A host that initialises twice must still hear each edit once.
  ASSERT_EQ(component_->vtbl->initialize(component_, nullptr), vst::kResultOk);
  ASSERT_EQ(controller_->vtbl->initialize(controller_, nullptr), vst::kResultOk);
  ASSERT_EQ(controller_->vtbl->set_component_handler(controller_, handler.as_handler()), vst::kResultOk);
  EXPECT_EQ(handler.refs, 2);
  // Both calls are logged, so the second initialise was not skipped; the three edits further down
  // show that it still did not subscribe twice. A null host context is logged as an empty name.
  EXPECT_EQ(log.with_message("vst3 component initialised").size(), 2u);
  EXPECT_EQ(log.with_message("vst3 component initialised")[0].fields.at("host"), "");

  std::thread worker([&] {
    auto engine = vst3::instance_engine(unknown_);
    ASSERT_TRUE(engine->begin_param_gesture("cutoff"));
    // 20000 is the top of the cutoff range, so the host must receive the normalised 1.0.
    ASSERT_TRUE(engine->set_param("cutoff", 20000.0, Source::Ui));
    ASSERT_TRUE(engine->end_param_gesture("cutoff"));
  });
  worker.join();
  EXPECT_TRUE(handler.edits.empty());  // nothing is called on the worker
  // Edits made on any thread wait in a queue until this call, which runs them on the calling
  // thread. That is why each edit must carry this thread's id.
  run_ui_jobs();
  ASSERT_EQ(handler.edits.size(), 3u);
  EXPECT_EQ(handler.edits[0].kind, 'b');
  EXPECT_EQ(handler.edits[1].kind, 'p');
  EXPECT_DOUBLE_EQ(handler.edits[1].value, 1.0);
  EXPECT_EQ(handler.edits[2].kind, 'e');
  for (const auto& edit : handler.edits) EXPECT_EQ(edit.thread, std::this_thread::get_id());

  ASSERT_EQ(component_->vtbl->terminate(component_), vst::kResultOk);
  EXPECT_EQ(handler.refs, 1);  // released at terminate
  EXPECT_EQ(component_->vtbl->terminate(component_), vst::kResultOk);
  // After terminate the engine still accepts the value, but nobody passes it on, so the handler
  // keeps its three edits. Its reference is already back, which matters because the handler dies
  // before the fixture does.
  ASSERT_TRUE(vst3::instance_engine(unknown_)->set_param("cutoff", 30.0, Source::Ui));
  run_ui_jobs();
  EXPECT_EQ(handler.edits.size(), 3u);
}

TEST_F(Vst3ComponentTest, AStreamThatCannotBeReadIsRefusedAndLogged) {
  LogCapture log;
  BrokenStream stream;
  // The stream's own error code is not handed on: the host gets kResultFalse, and the reason goes
  // to the log.
  EXPECT_EQ(component_->vtbl->set_state(component_, stream.as_stream()), vst::kResultFalse);
  const auto rejected = log.with_message("vst3 setState rejected");
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].fields.at("error"), "the host's stream could not be read");
  EXPECT_EQ(component_->vtbl->get_state(component_, stream.as_stream()), vst::kResultFalse);
}

// A saved state of the shell product padded, in its ext, to `size` bytes.
std::string saved_state_of_size(HostEngine& engine, std::size_t size) {
  // The padding replaces whatever was in ext, so a pad restored by an earlier case does not add to
  // this one.
  PluginState state = engine.current_state();
  state.ext = nlohmann::json::object();
  state.ext["pad"] = "";
  // The length with an empty pad gives the fixed part, and each x adds exactly one byte. If bare
  // is 300, a size of 5000 takes 4700 of them. The size must not be below bare, as the unsigned
  // difference would wrap round.
  const std::size_t bare = state.to_json_string().size();
  state.ext["pad"] = std::string(size - bare, 'x');
  std::string bytes = state.to_json_string();
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

TEST_F(Vst3ComponentTest, TheStateIsReadInChunksOf4096BytesUpTo1048576Bytes) {
  auto engine = vst3::instance_engine(unknown_);
  LogCapture log;
  struct Case {
    const char* what;
    std::size_t size;
    // The bytes the refusal names, or 0 for a state that is restored.
    std::size_t refused_at;
    std::size_t reads;
  };
  // The bound is 256 times 4096 = 1048576. Two megabytes are refused at 1052672, which is 257
  // times 4096, so reading stops with the chunk that crosses the bound and the rest is not
  // fetched. For 4097 bytes there are three reads: a full chunk, one byte, and one that finds the
  // end.
  const std::vector<Case> cases = {
      // 256 full chunks, then one read that finds nothing more.
      {"exactly the bound", 1048576, 0, 257},
      // The first chunk past the bound ends the reading.
      {"one byte over", 1048577, 1048577, 257},
      {"two megabytes", 2097152, 1052672, 257},
      {"one chunk and a bit", 4097, 0, 3},
  };
  for (const Case& c : cases) {
    MemoryStream stream;
    stream.bytes = saved_state_of_size(*engine, c.size);
    const vst::tresult result = component_->vtbl->set_state(component_, stream.as_stream());
    EXPECT_EQ(result, c.refused_at == 0 ? vst::kResultOk : vst::kResultFalse) << c.what;
    EXPECT_EQ(stream.asked.size(), c.reads) << c.what;
    for (const std::int32_t asked : stream.asked) EXPECT_EQ(asked, 4096) << c.what;
    if (c.refused_at != 0) {
      // The log collects over all cases, so the last entry is the one for this case.
      const auto rejected = log.with_message("vst3 setState rejected");
      ASSERT_FALSE(rejected.empty()) << c.what;
      EXPECT_EQ(rejected.back().fields.at("error"),
                "saved state is " + std::to_string(c.refused_at) + " bytes, more than the 1048576 byte limit")
          << c.what;
    }
  }
  // A stream that hands out 100 bytes a call is read whole all the same.
  MemoryStream small;
  small.bytes = saved_state_of_size(*engine, 5000);
  small.max_read = 100;
  EXPECT_EQ(component_->vtbl->set_state(component_, small.as_stream()), vst::kResultOk);
  // 5000 bytes at 100 a call take 50 reads, and one more finds the end. A short read is therefore
  // not taken as the end of the stream.
  EXPECT_EQ(small.asked.size(), 51u);
  EXPECT_EQ(engine->current_state().ext["pad"], nlohmann::json::parse(small.bytes)["ext"]["pad"]);
}

// A state the host took back at the limit leaves no room for a session: the
// page's session is refused, so that the state stays one the host gets and
// can hand back.
TEST_F(Vst3ComponentTest, ASessionThatWouldCarryTheStatePastItsLimitIsRefusedAndTheStateStillSaves) {
  auto engine = vst3::instance_engine(unknown_);
  MemoryStream restore;
  // Ten bytes below the limit of 1048576, so the state itself is accepted but next to nothing can
  // be added.
  restore.bytes = saved_state_of_size(*engine, 1048566);
  ASSERT_EQ(component_->vtbl->set_state(component_, restore.as_stream()), vst::kResultOk);

  // The braces, quotes, key and colon of {"p":""} take 8 bytes, so the editor's session is exactly
  // 60000 bytes as text.
  const nlohmann::json editor = {{"p", std::string(60000 - 8, 'x')}};
  const auto refused = handle_session_command(*engine, "session-set", {{"editor", editor}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SessionCommandErrorKind::Refused);
  // Only the first digit of the size is compared: 1048566 plus 60000 is over 1.1 million, and the
  // exact sum depends on how the session is wrapped.
  EXPECT_EQ(refused.error().message.substr(0, 16), "saved state is 1");
  EXPECT_NE(refused.error().message.find(" bytes, more than the 1048576 byte limit"), std::string::npos)
      << refused.error().message;
  // A refused session leaves nothing behind; the editor part still reads as null.
  EXPECT_TRUE(handle_session_command(*engine, "session-get", nlohmann::json::object())->at("editor").is_null());
  // A learn would bind on the audio thread, where nothing can be checked:
  // it is refused before it waits for its controller.
  const auto learn = handle_session_command(*engine, "learn-start", {{"key", "cutoff"}});
  ASSERT_FALSE(learn);
  EXPECT_NE(learn.error().message.find(" bytes, more than the 1048576 byte limit"), std::string::npos)
      << learn.error().message;
  EXPECT_TRUE(handle_session_command(*engine, "session-get", nlohmann::json::object())->at("pending").is_null());

  // Written whole, in pieces of 10 bytes, and read back as it was.
  MemoryStream saved;
  saved.max_write = 10;
  ASSERT_EQ(component_->vtbl->get_state(component_, saved.as_stream()), vst::kResultOk);
  // Equal byte for byte, so the refused session did not get into the file, and a stream that takes
  // only 10 bytes a call still receives everything.
  EXPECT_EQ(saved.written, restore.bytes);
  MemoryStream again;
  again.bytes = saved.written;
  EXPECT_EQ(component_->vtbl->set_state(component_, again.as_stream()), vst::kResultOk);

  // With room in the state the same session is kept and saved.
  MemoryStream small;
  // The same 60000 byte session is accepted over a state of 1000 bytes, so it was the sum that was
  // refused above and not the session's own size.
  small.bytes = saved_state_of_size(*engine, 1000);
  ASSERT_EQ(component_->vtbl->set_state(component_, small.as_stream()), vst::kResultOk);
  EXPECT_EQ(handle_session_command(*engine, "session-set", {{"editor", editor}}), (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(handle_session_command(*engine, "learn-start", {{"key", "cutoff"}}),
            (nlohmann::json{{"pending", "cutoff"}}));
  MemoryStream with_session;
  ASSERT_EQ(component_->vtbl->get_state(component_, with_session.as_stream()), vst::kResultOk);
  EXPECT_GT(with_session.written.size(), 60000u);
}

// The host saves the voices sounding as every reader sees them; the file
// loads back like any other, and the instance it loads into reports its
// own voices over it.
TEST(Vst3ComponentVoiceReport, TheSavedStateHoldsTheVoicesSoundingAndLoadsBack) {
  ShellProduct product;
  // The row is added before the component is made, while nothing yet holds a view of the list.
  product.rows.push_back(make_row(1, "voices", 0.0, 16.0, 0.0, ParamKind::Choice));
  product.descriptor.voices_report_key = "voices";
  vst3::Vst3Component component(product.descriptor);
  // The parameter is set to 3 and the voices to 6, so the 6 in the saved file can only come from
  // the voice count.
  ASSERT_TRUE(component.engine->set_param("voices", 3.0, Source::Ui));
  component.engine->set_voices(6);
  MemoryStream saved;
  ASSERT_EQ(component.get_state(saved.as_stream()), vst::kResultOk);
  EXPECT_EQ(nlohmann::json::parse(saved.written)["params"]["voices"], 6.0);

  vst3::Vst3Component other(product.descriptor);
  MemoryStream restore;
  restore.bytes = saved.written;
  ASSERT_EQ(other.set_state(restore.as_stream()), vst::kResultOk);
  // The loaded 6 is kept as the stored value, while the reported state puts this instance's own
  // count over it, which is 0 as nothing sounds here.
  EXPECT_EQ(other.engine->current_state().params.at("voices"), 6.0);
  EXPECT_EQ(other.engine->reported_state().params.at("voices"), 0.0);

  // Stopped, the instance sounds nothing, and no block comes to say so.
  ASSERT_EQ(component.set_active(true), vst::kResultOk);
  ASSERT_EQ(component.set_active(false), vst::kResultOk);
  EXPECT_EQ(component.engine->reported_state().params.at("voices"), 0.0);
}

// Every release of an instance while the socket runs is logged, whether or
// not a registration was left to remove.
TEST(Vst3ComponentRelease, TerminateAndTheLastReleaseEachLogTheRelease) {
  // The release lines are logged only while the socket runs, so it has to be started first.
  ASSERT_NE(start_vrel_socket(), nullptr);
  ShellProduct product;
  struct Case {
    const char* what;
    bool initialise;
    std::size_t lines;
  };
  // An instance made for an interface it does not serve is released at once.
  const std::vector<Case> cases = {{"initialised, terminated, released", true, 2},
                                   {"released unused", false, 1}};
  for (const Case& c : cases) {
    LogCapture log;
    vst::FUnknown* unknown = vst3::create_component(product.descriptor);
    // Read while the instance exists; it is needed after the last release to tell this instance's
    // log lines from others.
    const std::string id = vst3::instance_engine(unknown)->instance_id();
    if (c.initialise) {
      void* out = nullptr;
      ASSERT_EQ(unknown->vtbl->query_interface(unknown, vst::kIComponentIid.data(), &out), vst::kResultOk);
      auto* component = static_cast<vst::Interface<vst::IComponentVtbl>*>(out);
      ASSERT_EQ(component->vtbl->initialize(component, nullptr), vst::kResultOk);
      ASSERT_EQ(component->vtbl->terminate(component), vst::kResultOk);
      // Gives back the reference from the query. Otherwise the release below would return 1 and
      // the instance would stay alive.
      vst::unknown_of(component).release(component);
    }
    EXPECT_EQ(unknown->vtbl->release(unknown), 0u);
    run_ui_jobs();
    const auto released = log.with_message("plug-in instance released");
    std::size_t mine = 0;
    for (const auto& line : released) {
      // The log may hold releases of other instances, so lines are counted by id. The first case
      // expects two: one from terminate and one from the last release.
      if (line.fields.at("instance") == id) ++mine;
    }
    EXPECT_EQ(mine, c.lines) << c.what;
  }
}

TEST(Vst3ComponentWithTable, GetStateWritesWhatTheTableWritesAndNothingWhenItFailsOrWritesNothing) {
  testing::TableProduct product;
  product.descriptor.class_id = {5, 6, 7, 8};
  // Declared before the component and captured by reference, so it must be there until the last
  // release has freed the audio objects.
  AudioLog audio;
  product.descriptor.processor = [&audio](double rate) -> std::unique_ptr<PluginAudio> {
    return std::make_unique<CountingAudio>(audio, rate);
  };
  // Puts the test table in place for this descriptor before the component is created from it.
  testing::ScopedProductTable scoped(product.descriptor);
  vst::FUnknown* unknown = vst3::create_component(product.descriptor);
  void* out = nullptr;
  ASSERT_EQ(unknown->vtbl->query_interface(unknown, vst::kIComponentIid.data(), &out), vst::kResultOk);
  auto* component = static_cast<vst::Interface<vst::IComponentVtbl>*>(out);

  struct Case {
    testing::TestProductTable::WriteMode mode;
    vst::tresult result;
    bool written;
  };
  using Mode = testing::TestProductTable::WriteMode;
  const std::vector<Case> cases = {{Mode::Normal, vst::kResultOk, true},
                                   {Mode::Fail, vst::kResultFalse, false},
                                   {Mode::Empty, vst::kResultFalse, false}};
  for (const Case& c : cases) {
    scoped.table().set_write_mode(c.mode);
    MemoryStream stream;
    EXPECT_EQ(component->vtbl->get_state(component, stream.as_stream()), c.result) << static_cast<int>(c.mode);
    if (c.written) {
      // The prefix "table:" shows that the bytes came from the table, which was given the engine's
      // state as JSON text.
      EXPECT_EQ(stream.written, "table:" + vst3::instance_engine(unknown)->current_state().to_json_string());
    } else {
      EXPECT_TRUE(stream.written.empty()) << static_cast<int>(c.mode);
    }
  }
  // One write for each case: the failing and the empty one reached the table too, and their
  // results were turned into kResultFalse with nothing passed to the stream.
  EXPECT_EQ(scoped.table().writes(), 3u);
  vst::unknown_of(component).release(component);
  unknown->vtbl->release(unknown);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

using vst3::merge_host_edit;
constexpr auto B = HostEditKind::Begin;
constexpr auto P = HostEditKind::Perform;
constexpr auto E = HostEditKind::End;

// Turns edits into short text so that a whole list can be compared at once. A value is shown in
// tenths: a perform of 0.2 on parameter 1 becomes "P1=2", and each edit ends with a space.
std::string describe(const std::vector<HostEdit>& edits) {
  std::string out;
  for (const HostEdit& e : edits) {
    out += e.kind == B ? "B" : e.kind == P ? "P" : "E";
    out += std::to_string(e.id);
    if (e.kind == P) out += "=" + std::to_string(static_cast<int>(e.value * 10));
    out += " ";
  }
  return out;
}

TEST_F(Vst3ComponentTest, TheControllerIgnoresAValueThatIsNoNumberAndClampsTheOthers) {
  auto* c = controller_;
  const auto set = [&](double v) { return c->vtbl->set_param_normalized(c, 0, v); };
  const auto get = [&] { return c->vtbl->get_param_normalized(c, 0); };
  ASSERT_EQ(set(0.5), vst::kResultOk);
  EXPECT_DOUBLE_EQ(get(), 0.5);
  // A refused value leaves the former 0.5 in place. Infinity is refused like a value that is no
  // number, and is not clamped to an end of the range as 4.0 and -1.0 are.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(set(bad), vst::kResultFalse) << bad;
    EXPECT_DOUBLE_EQ(get(), 0.5) << bad;
  }
  EXPECT_EQ(set(4.0), vst::kResultOk);
  EXPECT_DOUBLE_EQ(get(), 1.0);
  EXPECT_EQ(set(-1.0), vst::kResultOk);
  EXPECT_DOUBLE_EQ(get(), 0.0);
  // The normalised 0 is the bottom of the cutoff range, 20. The engine is found here through the
  // controller's pointer, which belongs to the same instance.
  EXPECT_EQ(vst3::instance_engine(c)->current_state().params.at("cutoff"), 20.0);
}

TEST(MergeHostEdit, KeepsTheLastValueAndEachParametersOrderInFewEdits) {
  struct Case {
    std::vector<HostEdit> in;
    std::string out;
  };
  // In the third case the second begin cancels the end still waiting, so two gestures become one
  // with the last value 0.4. In the fourth, a value set before the gesture stays outside it. In
  // the fifth, the second end has no open gesture to close and is dropped. In the last, parameter
  // 2 keeps its place while the reopened gesture of parameter 1 goes on behind it.
  const std::vector<Case> cases = {
      {{{P, 1, 0.1}, {P, 1, 0.2}}, "P1=2 "},
      {{{P, 1, 0.1}, {P, 2, 0.5}, {P, 1, 0.3}}, "P1=3 P2=5 "},
      {{{B, 1, 0}, {P, 1, 0.1}, {E, 1, 0}, {B, 1, 0}, {P, 1, 0.4}, {E, 1, 0}}, "B1 P1=4 E1 "},
      {{{P, 1, 0.1}, {B, 1, 0}, {P, 1, 0.2}, {E, 1, 0}}, "P1=1 B1 P1=2 E1 "},
      {{{B, 1, 0}, {P, 2, 0.3}, {E, 1, 0}, {E, 1, 0}}, "B1 P2=3 E1 "},
      {{{B, 1, 0}, {P, 1, 0.1}, {E, 1, 0}, {P, 1, 0.2}, {B, 1, 0}, {P, 1, 0.6}}, "B1 P1=6 "},
      {{{B, 1, 0}, {P, 2, 0.3}, {E, 1, 0}, {B, 1, 0}, {P, 1, 0.5}, {E, 1, 0}}, "B1 P2=3 P1=5 E1 "},
  };
  for (const Case& c : cases) {
    std::vector<HostEdit> edits;
    // Edits are merged one at a time into what is already waiting, just as they come in.
    for (const HostEdit& e : c.in) merge_host_edit(edits, e);
    EXPECT_EQ(describe(edits), c.out);
  }
  // However many gestures wait, one parameter never holds more than five.
  std::vector<HostEdit> edits;
  for (int i = 0; i < 1000; ++i) {
    merge_host_edit(edits, {B, 7, 0});
    merge_host_edit(edits, {P, 7, i / 1000.0});
    merge_host_edit(edits, {E, 7, 0});
    merge_host_edit(edits, {P, 7, 0.5});
  }
  EXPECT_LE(edits.size(), 5u);
  // The last edit waiting is the plain 0.5 after the gesture, so merging thousands of edits did
  // not lose the final value.
  EXPECT_DOUBLE_EQ(edits.back().value, 0.5);
}

TEST_F(Vst3ComponentTest, EditsWaitingForTheUiThreadTakeOneJobAndArriveMerged) {
  RecordingHandler handler;
  ASSERT_EQ(component_->vtbl->initialize(component_, nullptr), vst::kResultOk);
  ASSERT_EQ(controller_->vtbl->set_component_handler(controller_, handler.as_handler()), vst::kResultOk);
  auto engine = vst3::instance_engine(unknown_);
  // Runs from 40 to 20000, the top of the range. The host therefore gets only the last value, as
  // 1.0; the 499 before it are merged away.
  for (int i = 1; i <= 500; ++i) ASSERT_TRUE(engine->set_param("cutoff", 40.0 * i, Source::Ui));
  EXPECT_EQ(run_ui_jobs(), 1u);
  ASSERT_EQ(handler.edits.size(), 1u);
  EXPECT_EQ(handler.edits[0].kind, 'p');
  EXPECT_DOUBLE_EQ(handler.edits[0].value, 1.0);
  // A null handler makes the controller give its reference back. This has to happen here, since
  // the handler on the stack is gone before the fixture releases the controller.
  ASSERT_EQ(controller_->vtbl->set_component_handler(controller_, nullptr), vst::kResultOk);
  EXPECT_EQ(handler.refs, 1);
}

TEST_F(Vst3ComponentTest, HostEventsRaisedTogetherTakeOneJobAndOneRestartOnTheUiThread) {
  RecordingHandler handler;
  ASSERT_EQ(component_->vtbl->initialize(component_, nullptr), vst::kResultOk);
  ASSERT_EQ(controller_->vtbl->set_component_handler(controller_, handler.as_handler()), vst::kResultOk);
  auto engine = vst3::instance_engine(unknown_);
  std::thread worker([&] {
    engine->emit_host_event(HostEvent{kHostEventParamsChanged, {}});
    engine->emit_host_event(HostEvent{kHostEventParamsChanged, {}});
    engine->emit_host_event(HostEvent{kHostEventWithPayload, {1}});
  });
  worker.join();
  EXPECT_TRUE(handler.restarts.empty());
  // Three events from the worker wait as one job, and the two about changed parameters lead to a
  // single restart call.
  EXPECT_EQ(run_ui_jobs(), 1u);
  ASSERT_EQ(handler.restarts.size(), 1u);
  EXPECT_EQ(handler.restarts[0].flags, 4);  // parameter values changed
  EXPECT_EQ(handler.restarts[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(handler.edits.empty());

  // The event with a payload alone asks the host for nothing.
  engine->emit_host_event(HostEvent{kHostEventWithPayload, {2}});
  // The job is still queued and run; it just finds nothing to ask of the host, so the number of
  // restarts stays at 1.
  EXPECT_EQ(run_ui_jobs(), 1u);
  EXPECT_EQ(handler.restarts.size(), 1u);

  // Between terminate and the next initialize the engine keeps the event;
  // it reaches the host once the instance is set up again.
  ASSERT_EQ(component_->vtbl->terminate(component_), vst::kResultOk);
  engine->emit_host_event(HostEvent{kHostEventParamsChanged, {}});
  // No job is queued while the instance is terminated, so running the jobs here must not deliver
  // the event.
  EXPECT_EQ(run_ui_jobs(), 0u);
  ASSERT_EQ(component_->vtbl->initialize(component_, nullptr), vst::kResultOk);
  // Terminate gave the handler back, so it has to be set again before the kept event can reach the
  // host.
  ASSERT_EQ(controller_->vtbl->set_component_handler(controller_, handler.as_handler()), vst::kResultOk);
  run_ui_jobs();
  ASSERT_EQ(handler.restarts.size(), 2u);
  EXPECT_EQ(handler.restarts[1].flags, 4);
  ASSERT_EQ(controller_->vtbl->set_component_handler(controller_, nullptr), vst::kResultOk);
}

}  // namespace
}  // namespace host
