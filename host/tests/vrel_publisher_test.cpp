/*
 * Checks how state changes are paced on their way to the editors. change_publisher_step sends a
 * change at once after a quiet time; otherwise it keeps the newest one and posts a timer for the
 * rest of the window, 33 ms unless the link says otherwise. The fixture replaces the link's clock
 * and timers, so time moves only through advance() and tasks run only through fire(). The last
 * test uses a hooked instance, real threads and real timers instead.
 */
#include "host/vrel_publisher.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/hooked_fixture.h"
#include "host/tests/learn_product.h"
#include "host/tests/test_state_ext.h"
#include "vrel-socket/event_hub.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A link whose clock the test moves and whose timers the test fires.
class ChangePublisherTest : public ::testing::Test {
 protected:
  // A posted task kept together with the delay it asked for, so that tests can check the delay and
  // choose when to run it.
  struct Timer {
    std::chrono::nanoseconds delay;
    SocketLink::Task task;
  };

  // The link's functions capture `this`: the clock reads now_ afresh on each call, and post_after
  // only queues the task.
  ChangePublisherTest()
      : events_(std::make_shared<vrel::EventHub>()),
        receiver_(events_->subscribe()),
        engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})),
        link_(std::make_shared<SocketLink>()) {
    (void)testing::install_test_state_ext(*engine_);
    link_->events = events_;
    link_->clock = [this] { return now_; };
    link_->post_after = [this](std::chrono::nanoseconds delay, SocketLink::Task task) {
      timers_.push_back({delay, std::move(task)});
    };
  }

  // Each call takes the next revision, even if the event is never stepped. A test can therefore
  // build events in one order and step them in another, which is how crossed notifications are
  // imitated.
  ChangeEvent change(double cutoff, std::optional<std::string> changed = "a_f_cutoff") {
    ChangeEvent event;
    event.instance = engine_->instance_id();
    event.revision = ++revision_;
    event.seq = revision_;
    event.changed = std::move(changed);
    event.state.params = {{"a_f_cutoff", cutoff}};
    event.history = History{revision_, 0};
    return event;
  }

  void step(const ChangeEvent& event) { change_publisher_step(link_, engine_, event); }
  void advance(std::chrono::nanoseconds by) { now_ += by; }
  // Fires the oldest timer once its delay has passed on the test's clock.
  void fire() {
    ASSERT_FALSE(timers_.empty());
    // The timer leaves the queue before its task runs, because the task may post a new timer into
    // the same queue. The delay is not checked here: the caller moves the clock first, or on
    // purpose too little.
    Timer timer = std::move(timers_.front());
    timers_.pop_front();
    timer.task();
  }

  // Empties the receiver, so a second call returns just what was sent since the first.
  std::vector<vrel::SocketEvent> sent() {
    std::vector<vrel::SocketEvent> got;
    while (auto event = receiver_.try_recv()) got.push_back(*event);
    return got;
  }

  testing::LearnProduct product_;
  std::shared_ptr<vrel::EventHub> events_;
  vrel::EventReceiver receiver_;
  std::shared_ptr<HostEngine> engine_;
  std::shared_ptr<SocketLink> link_;
  PacingClock::time_point now_ = PacingClock::time_point{} + 1h;
  std::deque<Timer> timers_;
  std::uint64_t revision_ = 0;
};

TEST_F(ChangePublisherTest, AChangeAfterAQuietTimeGoesAtOnceAndTheNextAtTheWindowsEnd) {
  step(change(10.0));
  auto first = sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].event, "plugin.state");
  EXPECT_EQ(first[0].target, engine_->instance_id());
  EXPECT_EQ(first[0].payload["state"]["params"]["a_f_cutoff"], 10.0);
  EXPECT_TRUE(timers_.empty());

  advance(10ms);
  step(change(11.0));
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(timers_.size(), 1u);
  // The first change opened a window of 33 ms and 10 ms have passed, so 23 ms remain.
  EXPECT_EQ(timers_.front().delay, 23ms);
  advance(23ms);
  fire();
  auto second = sent();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].payload["state"]["params"]["a_f_cutoff"], 11.0);
  EXPECT_EQ(second[0].payload["revision"], 2);
  EXPECT_TRUE(timers_.empty());
}

// The second change at 5 ms posts the timer, and the third at 10 ms only replaces the waiting
// event. At 5 + 5 + 23 = 33 ms the timer sends 12.0, and 11.0 is never sent.
TEST_F(ChangePublisherTest, ThreeChangesInOneWindowGiveTwoEvents) {
  step(change(10.0));
  advance(5ms);
  step(change(11.0));
  advance(5ms);
  step(change(12.0));
  ASSERT_EQ(timers_.size(), 1u) << "one timer per window";
  advance(23ms);
  fire();
  const auto events = sent();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["state"]["params"]["a_f_cutoff"], 10.0);
  EXPECT_EQ(events[1].payload["state"]["params"]["a_f_cutoff"], 12.0);
  // The published revision follows what was really sent: it is 3, although only two events went
  // out.
  EXPECT_EQ(*link_->published_revision.lock(), 3u);
}

TEST_F(ChangePublisherTest, UnderAMillisecondLeftWaitsOneMillisecond) {
  step(change(10.0));
  ASSERT_EQ(sent().size(), 1u);
  advance(33ms - 500us);
  step(change(11.0));
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(timers_.size(), 1u);
  // Half a millisecond is left of the window, and the delay is raised to a full millisecond.
  EXPECT_EQ(timers_.front().delay, 1ms);
}

TEST_F(ChangePublisherTest, ATimerThatFiresEarlyWaitsOutTheWindow) {
  step(change(10.0));
  ASSERT_EQ(sent().size(), 1u);
  advance(5ms);
  step(change(11.0));
  advance(20ms);  // the runtime woke it early
  // Only 5 + 20 = 25 ms have passed, so the task must send nothing and post a new timer for the
  // remaining 8 ms.
  fire();
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(timers_.size(), 1u);
  EXPECT_EQ(timers_.front().delay, 8ms);
  advance(8ms);
  fire();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ChangePublisherTest, TheLinksWindowIsTheOneThatCounts) {
  // The window is read from the link at each step: with 120 ms and 50 ms gone, the wait is 70 ms.
  link_->publisher.lock()->window = 120ms;
  step(change(10.0));
  advance(50ms);
  step(change(11.0));
  ASSERT_EQ(timers_.size(), 1u);
  EXPECT_EQ(timers_.front().delay, 70ms);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ChangePublisherTest, ThePayloadIsTheEventWithItsHistoryNormalisedAndItsSize) {
  step(change(10.0));
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  const json& payload = events[0].payload;
  // Builds the same state a second time to get its size. The call uses up a revision, but the
  // state itself holds just the parameter.
  const PluginState state = change(10.0).state;
  // The event carried only undo and redo; the payload fills in the other fields with their
  // defaults. Undo is 1 because the helper sets it to the revision.
  EXPECT_EQ(payload["history"],
            (json{{"undo", 1}, {"redo", 0}, {"compacted", false}, {"oldest_seq", 0}, {"pinned_at_risk", json::array()}}));
  EXPECT_EQ(payload["bytes"], state.json_size());
  EXPECT_EQ(payload["parts"], 1);
  EXPECT_EQ(payload["changed"], "a_f_cutoff");
  // The whole state is in the payload, so neither the single value nor the checksum is needed.
  EXPECT_FALSE(payload.contains("value"));
  EXPECT_FALSE(payload.contains("crc32"));
}

TEST_F(ChangePublisherTest, ALargeStateIsAnnouncedWithTheChangedValueAndCached) {
  ChangeEvent whole = change(10.0);
  whole.state = testing::state_of_text_size(60'000);
  step(whole);
  auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["bytes"], 60'000);
  // Two parts do not yet mean that the state is left out: at exactly 60,000 bytes it is still sent
  // whole and nothing is cached. One byte more, below, makes the difference.
  EXPECT_EQ(events[0].payload["parts"], 2);
  EXPECT_TRUE(events[0].payload["state"].is_object());
  EXPECT_EQ(link_->state_cache.read().bytes, nullptr);

  // Well past the window, so the next change goes at once and needs no timer.
  advance(1s);
  ChangeEvent split = change(10.0);
  split.state = testing::state_of_text_size(60'001);
  ASSERT_EQ(split.state.json_size(), 60'001u);
  step(split);
  events = sent();
  ASSERT_EQ(events.size(), 1u);
  const json& payload = events[0].payload;
  EXPECT_TRUE(payload["state"].is_null());
  EXPECT_EQ(payload["bytes"], 60'001);
  EXPECT_EQ(payload["parts"], 2);
  EXPECT_TRUE(payload.contains("crc32"));
  EXPECT_EQ(payload["hash"].get<std::string>().size(), 64u);
  // The value is looked up in the event's state under the changed key. The state was replaced
  // after change(10.0), so it is the replacement's 64.0 that counts.
  EXPECT_EQ(payload["value"], 64.0);
  const StateBytesEntry cached = link_->state_cache.read();
  // The cache holds the exact text that was announced, together with its revision, so what is
  // fetched later can be matched with the event's size and hash.
  EXPECT_EQ(cached.revision, split.revision);
  ASSERT_NE(cached.bytes, nullptr);
  EXPECT_EQ(*cached.bytes, split.state.to_json_string());

  // A whole-state change names no key: no value.
  advance(1s);
  ChangeEvent unnamed = split;
  // The copy takes the next revision, as a real later change would.
  unnamed.revision = ++revision_;
  unnamed.changed.reset();
  step(unnamed);
  events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].payload.contains("value"));
}

TEST_F(ChangePublisherTest, AGoneEngineDropsThePendingEvent) {
  step(change(10.0));
  advance(5ms);
  step(change(11.0));
  // The waiting task must not keep the engine alive: if it did, the change to 11.0 would still go
  // out at the window's end.
  engine_.reset();
  advance(28ms);
  fire();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(timers_.empty());
}

TEST_F(ChangePublisherTest, AnOlderChangeNeverTakesTheEditorsBack) {
  const ChangeEvent first = change(10.0);
  const ChangeEvent older = change(11.0);
  const ChangeEvent newer = change(12.0);
  step(first);
  advance(5ms);
  // The two notifications crossed on their way from two threads.
  step(newer);
  // The older change, revision 2, arrives while revision 3 is waiting and must not take its place.
  step(older);
  advance(28ms);
  fire();
  auto events = sent();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload["revision"], newer.revision);
  // Sent at once but built after a newer one went out.
  advance(1s);
  // This call skips the pacing, so the check against the published revision, 3 by now, has to drop
  // revision 2 on its own.
  publish_state_event(*link_, engine_, older);
  EXPECT_TRUE(sent().empty());
}

// A hooked instance changed from several threads at once with the socket's
// runtime firing the timers: at most one event per window after the first,
// and the editors end on the newest state.
class ChangePublisherThreadsTest : public ::testing::Test, protected testing::HookedFixture {};

TEST_F(ChangePublisherThreadsTest, SeveralThreadsChangingOneInstance) {
  const auto instance = add_hooked_entry();
  vrel::EventReceiver receiver = events_->subscribe();
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> editors;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value, since the loop changes it while the threads run.
    editors.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        (void)instance.engine->set_param("a_f_cutoff", static_cast<double>((t * 100 + i) % 128), Source::Ui);
      }
    });
  }
  for (auto& editor : editors) editor.join();
  const auto took = std::chrono::steady_clock::now() - started;
  const auto events = drain(receiver, 1, 300ms);
  ASSERT_FALSE(events.empty());
  std::uint64_t last = 0;
  for (const auto& event : events) {
    const std::uint64_t revision = event.payload["revision"].get<std::uint64_t>();
    // Strictly rising also means that no revision is sent twice, whichever thread or timer sent
    // it.
    EXPECT_GT(revision, last);
    last = revision;
  }
  EXPECT_EQ(last, instance.engine->event_seq());
  EXPECT_EQ(events.back().payload["state"], instance.engine->current_state().to_json_value());
  // One at the start, then one per window at the most (a window of slack
  // for the last timer).
  const auto windows = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 33 + 3;
  // The division rounds down: 100 ms of changes give 100 / 33 = 3, plus 3, so at most 6 events.
  // The 3 covers the first event, the started window lost in rounding and the slack.
  EXPECT_LE(static_cast<long long>(events.size()), windows);
}

}  // namespace
}  // namespace host
