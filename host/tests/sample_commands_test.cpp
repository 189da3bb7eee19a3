/*
 * Drives the sample command handlers with JSON params and compares the reply or error, the library
 * in memory and the bank with what is expected. The fixture holds a temporary root folder and one
 * SampleLibrary. A test puts a library in place with open_library, calls a handler directly or
 * through ok, then reads the outcome back through the library's lock or the bank's slots and
 * counters. Tests that load sound write real WAV files into the root first; the others work on
 * entries with no file behind them. Saving is tested by giving the library a store and opening
 * that store a second time.
 */
#include "host/sample_commands.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/sample_library.h"
#include "host/tests/log_capture.h"
#include "host/tests/temp_folder.h"
#include "sample-library/library.h"

// Named, so that its helpers keep to this file in a unity build.
namespace host::sample_commands_tests {

namespace fs = std::filesystem;
using nlohmann::json;
using sample_library::Entry;
using sample_library::Kit;
using sample_library::Library;
using testing::TempFolder;

using Handler = SamplesAnswer (*)(SampleLibrary&, const json&);

// A mono 16-bit PCM WAV file of `frames` frames of a small ramp.
void write_wav(const fs::path& path, std::uint32_t rate, std::uint32_t frames) {
  std::string bytes;
  // Writes the low 16 bits with the low byte first, as RIFF files need whatever the host's byte
  // order: 44100, which is 0xAC44, goes out as 44 AC.
  const auto put16 = [&](std::uint32_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  // Low half first, so that the four bytes are little-endian too: 44100 becomes 44 AC 00 00.
  const auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // Two bytes for each mono frame, so 441 frames make 882 bytes. The length is even, so the data
  // chunk needs no padding byte.
  const std::uint32_t data_bytes = frames * 2;
  bytes += "RIFF";
  // The RIFF size counts what follows this field: 4 bytes for WAVE, 8 + 16 for the format chunk
  // and 8 for the data chunk's header make 36. With 441 frames the field holds 918.
  put32(36 + data_bytes);
  bytes += "WAVEfmt ";
  // The size of the format chunk's body, the six fields below: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  put32(16);
  put16(1);  // PCM
  put16(1);  // channels
  put32(rate);
  put32(rate * 2);  // bytes per second
  put16(2);         // block align
  put16(16);        // bits
  bytes += "data";
  put32(data_bytes);
  // The mask lets the ramp wrap within 16 bits: frame 400 holds 40000, which a reader takes as the
  // signed value -25536.
  for (std::uint32_t i = 0; i < frames; ++i) put16((i * 100) & 0xFFFF);
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // a handler opens it. Binary mode keeps Windows from turning a 0x0A byte of sound into two
  // bytes.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An entry named with digits only, in the root and without facts, so that it
// derives no tags of its own.
Entry bare_entry(std::string id, std::string name) {
  Entry entry;
  entry.id = std::move(id);
  // entry.name takes over the string first and rel is then assigned from entry.name, so the
  // moved-from parameter is not read again.
  entry.rel = entry.name = std::move(name);
  return entry;
}

// gtest builds a new fixture for each test, so the tests here share no library and no bank, and
// both bank counters start at 0. The cases of one test do share them, which is why the loops below
// open the library again or read the counter before each call.
class SampleCommandsTest : public ::testing::Test {
 protected:
  // Opens the root as the instance's library, its files in `store`.
  void open_library(std::vector<Entry> entries = {}, std::vector<Kit> kits = {},
                    std::optional<fs::path> store = std::nullopt) {
    // The library is complete before the lock is taken and is then assigned whole, replacing what
    // was open. Its entries and kits come from the arguments and not from a scan, so a test
    // decides exactly what is there, including entries whose files do not exist. Without a store
    // the library lives in memory only.
    Library library = Library::open(root_.path(), std::move(store));
    library.entries = std::move(entries);
    library.kits = std::move(kits);
    *samples_.library().lock() = std::move(library);
  }

  // An entry whose file is a real WAV in the root.
  Entry wav_entry(std::string id, std::string name, std::uint32_t rate = 44100, std::uint32_t frames = 441) {
    // The file name gets the ending while the entry's name is set back to the bare one: "01" gives
    // rel "01.wav" and name "01". Replies and buffers are compared with the bare name.
    Entry entry = bare_entry(std::move(id), name + ".wav");
    entry.name = std::move(name);
    write_wav(root_.path() / entry.rel, rate, frames);
    return entry;
  }

  // Runs a handler that has to succeed and returns its reply. On an error it records a failure
  // with the params and returns a null json, so the caller's own checks still run. An ASSERT macro
  // could not stand here, since it returns from its function without a value.
  json ok(Handler handler, const json& params) {
    auto answer = handler(samples_, params);
    if (!answer) {
      ADD_FAILURE() << "answered " << answer.error().message << " to " << params.dump();
      return json();
    }
    return *answer;
  }

  // Returned by value, so a test can keep the slots as they were and compare them after a later
  // command.
  std::vector<sample_library::SharedBuffer> bank_slots() const { return samples_.bank()->slots(); }
  // Read before and after a command to tell whether it changed the voice slots. The audition place
  // has a counter of its own.
  std::uint64_t bank_counter() const { return samples_.bank()->slots_counter(); }

  TempFolder root_;
  // No store here. A test that wants files written gives a store to open_library, which hands it
  // to the Library itself.
  SampleLibrary samples_{std::nullopt};
};

// Each case must be refused with its exact message and must leave both bank counters at 0. The
// cases share one SampleLibrary, so a case that did touch the bank would also fail the ones after
// it.
TEST_F(SampleCommandsTest, ParamErrorsComeInTheirCheckOrderAndLeaveTheBankAlone) {
  // `open` tells whether the case starts with a library of one sample and one kit or with none at
  // all. `method` serves only the failure text.
  struct Case {
    const char* method;
    Handler handler;
    bool open;
    json params;
    std::string message;
  };
  const std::string no_folder = "no samples folder is open";
  // The slot handler and the kit handler word a bad slot differently, so the message shows which
  // check answered.
  const std::string voice = "slot: expected a voice number";
  const std::string kit_slot = "slot: expected a slot number";
  // One message covers several refusals: an unknown kit, a blank name, a tag of "!!", a slot past
  // the kit's end and an unknown sample.
  const std::string refused = "the kit, the slot or the sample is not there";
  // Cases with more than one thing wrong pin down the order of the checks. Slot 2.0 without a
  // folder gets the voice message, so the number is checked before the folder; slot 3 with a
  // sample passes that check and gets the folder message. A slot must be an integer in the JSON
  // itself, so 2.0 is refused although it is whole. Slot 3 of kit k1 is refused because the kit
  // has slots 0 to 2.
  const std::vector<Case> cases = {
      // Without a folder the folder is what is missing, whatever the params.
      {"kit", handle_samples_kit, false, json::object(), no_folder},
      {"kit", handle_samples_kit, false, {{"op", "create"}}, no_folder},
      {"tag", handle_samples_tag, false, json::object(), no_folder},
      {"search", handle_samples_search, false, json::object(), no_folder},
      {"load-kit", handle_samples_load_kit, false, json::object(), no_folder},
      // …except for the two checks made before any lock.
      {"audition", handle_samples_audition, false, json::object(), "id: expected a sample id"},
      {"audition", handle_samples_audition, false, {{"id", 7}}, "id: expected a sample id"},
      {"audition", handle_samples_audition, false, {{"id", "a"}}, no_folder},
      {"slot", handle_samples_slot, false, json::object(), voice},
      {"slot", handle_samples_slot, false, {{"slot", "8"}, {"sample", "a"}}, voice},
      {"slot", handle_samples_slot, false, {{"slot", -1}, {"sample", "a"}}, voice},
      {"slot", handle_samples_slot, false, {{"slot", 2.5}, {"sample", "a"}}, voice},
      {"slot", handle_samples_slot, false, {{"slot", 2.0}}, voice},
      {"slot", handle_samples_slot, false, {{"slot", 3}, {"sample", "a"}}, no_folder},
      // The bank holds no more voice slots than the largest kit.
      {"slot", handle_samples_slot, false, {{"slot", 64}}, voice},
      {"slot", handle_samples_slot, true, {{"slot", 64}, {"sample", "a"}}, voice},
      {"slot", handle_samples_slot, false, {{"slot", 1000000000000000000ULL}}, voice},
      {"kit", handle_samples_kit, true, json::object(), "op: expected create, rename, delete, slot or tag"},
      {"kit", handle_samples_kit, true, {{"op", 1}}, "op: expected create, rename, delete, slot or tag"},
      {"kit", handle_samples_kit, true, {{"op", "Create"}}, "op: unknown kit operation Create"},
      {"kit", handle_samples_kit, true, {{"op", ""}}, "op: unknown kit operation "},
      {"kit", handle_samples_kit, true, {{"op", "slot"}, {"id", "k1"}, {"slot", -1}}, kit_slot},
      {"kit", handle_samples_kit, true, {{"op", "slot"}, {"id", "k1"}, {"slot", 2.5}}, kit_slot},
      {"kit", handle_samples_kit, true, {{"op", "slot"}, {"id", "k1"}, {"slot", "1"}}, kit_slot},
      {"kit", handle_samples_kit, true, {{"op", "slot"}, {"id", "k1"}}, kit_slot},
      {"kit", handle_samples_kit, true, {{"op", "delete"}, {"id", "k9"}}, refused},
      {"kit", handle_samples_kit, true, {{"op", "rename"}, {"id", "k1"}, {"name", "  "}}, refused},
      {"kit", handle_samples_kit, true, {{"op", "tag"}, {"id", "k1"}, {"tag", "!!"}}, refused},
      {"kit", handle_samples_kit, true, {{"op", "slot"}, {"id", "k1"}, {"slot", 3}}, refused},
      {"kit", handle_samples_kit, true, {{"op", "slot"}, {"id", "k1"}, {"slot", 0}, {"sample", "zz"}}, refused},
      {"tag", handle_samples_tag, true, json::object(), "tag: expected a string"},
      {"tag", handle_samples_tag, true, {{"tag", 5}, {"id", "a"}}, "tag: expected a string"},
      {"load-kit", handle_samples_load_kit, true, json::object(), "id: expected a kit id"},
      {"load-kit", handle_samples_load_kit, true, {{"id", 1}}, "id: expected a kit id"},
      {"load-kit", handle_samples_load_kit, true, {{"id", "k9"}}, "no such kit"},
      {"audition", handle_samples_audition, true, {{"id", "zz"}}, "no sample zz"},
      {"slot", handle_samples_slot, true, {{"slot", 0}, {"sample", "zz"}}, "no sample zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
    *samples_.library().lock() = std::nullopt;
    // The library was cleared just above, so a case without `open` really has none, and one with
    // it gets a new kit to compare against afterwards.
    if (c.open) {
      // Sample a has a real file, so a refusal cannot come from a recording that is missing on
      // disk.
      open_library({wav_entry("a", "01")}, {Kit{"k1", "One", {}, {"a", std::nullopt, std::nullopt}}});
    }
    const auto answer = c.handler(samples_, c.params);
    // error() may be read only when the answer holds no value, so a handler that succeeds has to
    // end the test here.
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), (CommandError{c.message, "invalid", -32602}));
    EXPECT_EQ(bank_counter(), 0U);
    EXPECT_TRUE(bank_slots().empty());
    EXPECT_EQ(samples_.bank()->audition_counter(), 0U);
    if (c.open) {
      // A refused change leaves the kit as it was.
      EXPECT_EQ((*samples_.library().lock())->kits,
                (std::vector<Kit>{Kit{"k1", "One", {}, {"a", std::nullopt, std::nullopt}}}));
    }
  }
}

// Checks the row of one entry key by key. Seconds are rounded to three places and peaks become
// whole percentages held to 0 to 100.
TEST_F(SampleCommandsTest, SampleRowRoundsSecondsAndPeaks) {
  Entry entry = bare_entry("0123456789abcdef", "01");
  entry.folder = "Drums/808";
  entry.rate = 48000;
  entry.channels = 2;
  entry.bits = 24;
  entry.secs = 1.23456;
  // 0.5 becomes 50, 1.7 is cut to 100 and -0.2 is raised to 0. NaN is in the list because it fails
  // every ordered comparison and could slip through a range check.
  entry.peaks = {0.5F, 1.7F, -0.2F, 0.0F, 1.0F, std::numeric_limits<float>::quiet_NaN()};
  // The kit holds the entry's id, and the row then lists the kit by its name, "Big", not by its
  // id.
  open_library({entry}, {Kit{"k1", "Big", {}, {"0123456789abcdef"}}});
  // The first star goes through the guard and the second through the optional. The guard is a
  // temporary, so the lock is given back at the end of this line, and the reference holds only
  // until another library is put in place.
  const Library& library = **samples_.library().lock();
  const json row = entry_json(library, library.entries[0]);

  EXPECT_EQ(row["id"], "0123456789abcdef");
  EXPECT_EQ(row["name"], "01");
  EXPECT_EQ(row["folder"], "Drums/808");
  // The type is checked apart from the value, because json compares an integer and a float with
  // the same value as equal.
  ASSERT_TRUE(row["secs"].is_number_float());
  // There is no tolerance: the rounded number must be the very double that the literal 1.235
  // gives.
  EXPECT_EQ(row["secs"].get<double>(), 1.235);
  EXPECT_EQ(row["rate"], 48000);
  EXPECT_EQ(row["ch"], 2);
  EXPECT_EQ(row["bits"], 24);
  // A NaN peak is written as silence.
  EXPECT_EQ(row["peaks"], json::array({50, 100, 0, 0, 100, 0}));
  EXPECT_EQ(row["own"], json::array());
  EXPECT_EQ(row["kits"], json::array({"Big"}));
  EXPECT_EQ(row["tags"], json(library.tags_of(entry.id)));
  // The row's keys are the eleven checked above, so a key added to the row fails here until the
  // test names it.
  EXPECT_EQ(row.size(), 11U);
}

TEST_F(SampleCommandsTest, SampleRowSecondsOfEveryKind) {
  struct Case {
    double secs;
    json expected;
  };
  // 0.0005 lies halfway and goes up to 0.001, and negative times round by the same size as
  // positive ones. 1e308 must come back unchanged, although multiplying it by 1000 to round would
  // overflow to infinity. Infinities and NaN have no JSON number and are written as null.
  const std::vector<Case> cases = {
      {1.23456, 1.235},
      {0.0, 0.0},
      {2.0004, 2.0},
      {0.0005, 0.001},
      {-1.23456, -1.235},
      {1e308, 1e308},
      {std::numeric_limits<double>::infinity(), nullptr},
      {-std::numeric_limits<double>::infinity(), nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secs);
    Entry entry = bare_entry("a", "01");
    entry.secs = c.secs;
    // Replaces the library of the previous case, so the reference below has to be taken anew each
    // time round.
    open_library({entry});
    const Library& library = **samples_.library().lock();
    EXPECT_EQ(entry_json(library, library.entries[0])["secs"], c.expected);
  }
}

// Slots keep the ids as stored, even "gone", which no entry has. Names run parallel to the slots
// and are null both for an empty slot and for an id without an entry. `filled` counts ids and not
// names, so x and gone make 2.
TEST_F(SampleCommandsTest, KitRecordNamesOnlyIndexedSamples) {
  open_library({bare_entry("x", "01")}, {Kit{"k1", "Drums", {"808", "heavy"}, {"x", std::nullopt, "gone"}},
                                         Kit{"k2", "Empty", {}, {std::nullopt}}});
  const Library& library = **samples_.library().lock();
  EXPECT_EQ(kit_json(library, library.kits[0]), (json{{"id", "k1"},
                                                      {"name", "Drums"},
                                                      {"tags", {"808", "heavy"}},
                                                      {"slots", {"x", nullptr, "gone"}},
                                                      {"filled", 2},
                                                      {"names", {"01", nullptr, nullptr}}}));
  // The list has to keep the library's order of kits and carry the same record that kit_json gives
  // for one kit.
  const json kits = kits_json(library);
  ASSERT_EQ(kits.size(), 2U);
  EXPECT_EQ(kits[0]["id"], "k1");
  EXPECT_EQ(kits[1], kit_json(library, library.kits[1]));
  EXPECT_EQ(kits[1]["filled"], 0);
}

TEST_F(SampleCommandsTest, TagCountsArePairsInTheLibrarysOrder) {
  // These entries derive no tags, so the three added below are the whole list. bass is added first
  // and comes out last: the result runs from the highest count down, which here is neither the
  // order of adding nor the alphabet.
  open_library({bare_entry("a", "01"), bare_entry("b", "02"), bare_entry("c", "03")});
  {
    // One guard serves the three changes, and its scope ends before the lock is taken again for
    // reading.
    auto guard = samples_.library().lock();
    (*guard)->add_tag({"a"}, "bass");
    (*guard)->add_tag({"a", "b", "c"}, "drums");
    (*guard)->add_tag({"b", "c"}, "alpha");
  }
  const Library& library = **samples_.library().lock();
  // Parsed from text because a braced list of pairs that each begin with a string would become a
  // json object, not an array of pairs.
  EXPECT_EQ(tag_counts_json(library), json::parse(R"([["drums", 3], ["alpha", 2], ["bass", 1]])"));
}

TEST_F(SampleCommandsTest, SampleIdsOfARequest) {
  struct Case {
    json params;
    std::vector<std::string> ids;
  };
  // An `ids` array wins over `id` even when it is empty, so an empty array with id a gives no ids.
  // An `ids` that is not an array is passed over and `id` is used. Items that are not strings are
  // dropped, while order and duplicates stay. Params that are null give no ids, like an empty
  // object.
  const std::vector<Case> cases = {
      {{{"ids", {"a", 5, "b"}}}, {"a", "b"}},
      {{{"ids", {"a", "a"}}}, {"a", "a"}},
      {{{"ids", {"b"}}, {"id", "a"}}, {"b"}},
      {{{"ids", json::array()}, {"id", "a"}}, {}},
      {{{"ids", "b"}, {"id", "a"}}, {"a"}},
      {{{"id", "a"}}, {"a"}},
      {{{"id", 5}}, {}},
      {json::object(), {}},
      {json(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(sample_ids_param(c.params), c.ids);
  }
}

TEST_F(SampleCommandsTest, CreateMakesAKitOfTheAskedSlotsAndListsEveryKit) {
  struct Case {
    json params;
    std::size_t slots;
    std::string name;
  };
  // `slots` counts only as a JSON integer: "8" and 8.0 both fall back to 12, and 100 is cut to 64.
  // The name is trimmed, and a missing name or one that is not a string gives "Kit 2", after the
  // number the new kit gets.
  const std::vector<Case> cases = {
      {{{"op", "create"}}, 12, "Kit 2"},
      {{{"op", "create"}, {"slots", "8"}}, 12, "Kit 2"},
      {{{"op", "create"}, {"slots", 8.0}}, 12, "Kit 2"},
      {{{"op", "create"}, {"slots", 8}, {"name", " Hats "}}, 8, "Hats"},
      {{{"op", "create"}, {"slots", 100}, {"name", 3}}, 64, "Kit 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    open_library({}, {Kit{"k1", "First", {}, {std::nullopt}}});
    {
      // open_library puts kit k1 in without going through create, so the number for the next kit
      // is set by hand. The new kit takes both its id k2 and its default name from it. The guard
      // is released before the handler needs the library.
      auto guard = samples_.library().lock();
      (*guard)->next_kit = 2;
    }
    const json reply = ok(handle_samples_kit, c.params);
    EXPECT_EQ(reply["id"], "k2");
    ASSERT_EQ(reply["kits"].size(), 2U);
    EXPECT_EQ(reply["kits"][0]["id"], "k1");
    EXPECT_EQ(reply["kits"][1]["name"], c.name);
    EXPECT_EQ(reply["kits"][1]["slots"].size(), c.slots);
    // Having no store is not a failed save, so the reply must not name one.
    EXPECT_FALSE(reply.contains("saveError"));
  }
}

TEST_F(SampleCommandsTest, KitEditsAnswerEveryKitAfterTheChange) {
  // Builds the whole record of kit k1. The id is fixed because none of the edits below changes it.
  const auto record = [](json name, json tags, json slots, int filled, json names) {
    return json{{"id", "k1"},       {"name", std::move(name)},  {"tags", std::move(tags)}, {"slots", std::move(slots)},
                {"filled", filled}, {"names", std::move(names)}};
  };
  const json untouched_slots = json::array({"a", nullptr});
  const json untouched_names = json::array({"01", nullptr});
  const json empty_pair = json::array({nullptr, nullptr});
  struct Case {
    json params;
    json kit;  // the first kit's record afterwards
  };
  // Records are compared whole, so each case also shows that nothing but the edited part moved.
  // Putting b into slot 1 raises `filled` from 1 to 2 and adds "02" to the names. " Toms " is
  // trimmed, "#Heavy" is stored as heavy, and heavy stands before old although it was added later.
  // A tag edit adds unless `on` is the boolean false.
  const std::vector<Case> cases = {
      {{{"op", "rename"}, {"id", "k1"}, {"name", " Toms "}},
       record("Toms", json::array({"old"}), untouched_slots, 1, untouched_names)},
      {{{"op", "slot"}, {"id", "k1"}, {"slot", 1}, {"sample", "b"}},
       record("One", json::array({"old"}), json::array({"a", "b"}), 2, json::array({"01", "02"}))},
      // No sample, or one that is not a string, empties the slot.
      {{{"op", "slot"}, {"id", "k1"}, {"slot", 0}}, record("One", json::array({"old"}), empty_pair, 0, empty_pair)},
      {{{"op", "slot"}, {"id", "k1"}, {"slot", 0}, {"sample", 5}},
       record("One", json::array({"old"}), empty_pair, 0, empty_pair)},
      {{{"op", "tag"}, {"id", "k1"}, {"tag", "#Heavy"}},
       record("One", json::array({"heavy", "old"}), untouched_slots, 1, untouched_names)},
      // "false" as a string is no boolean: the tag is added.
      {{{"op", "tag"}, {"id", "k1"}, {"tag", "heavy"}, {"on", "false"}},
       record("One", json::array({"heavy", "old"}), untouched_slots, 1, untouched_names)},
      {{{"op", "tag"}, {"id", "k1"}, {"tag", "old"}, {"on", false}},
       record("One", json::array(), untouched_slots, 1, untouched_names)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // Opened again for each case, so that the edits do not add up.
    open_library({bare_entry("a", "01"), bare_entry("b", "02")},
                 {Kit{"k1", "One", {"old"}, {"a", std::nullopt}}, Kit{"k2", "Two", {}, {std::nullopt}}});
    const json reply = ok(handle_samples_kit, c.params);
    // An edit answers no id of its own; create does, since its caller cannot know the new one.
    EXPECT_FALSE(reply.contains("id"));
    ASSERT_EQ(reply["kits"].size(), 2U);
    EXPECT_EQ(reply["kits"][0], c.kit);
    EXPECT_EQ(reply["kits"][1]["id"], "k2");
  }
}

TEST_F(SampleCommandsTest, DeleteRemovesTheKitFromTheReply) {
  open_library({}, {Kit{"k1", "One", {}, {std::nullopt}}, Kit{"k2", "Two", {}, {std::nullopt}}});
  const json reply = ok(handle_samples_kit, {{"op", "delete"}, {"id", "k1"}});
  ASSERT_EQ(reply["kits"].size(), 1U);
  // The kit that is left keeps its id k2 although it now comes first.
  EXPECT_EQ(reply["kits"][0]["id"], "k2");
}

TEST_F(SampleCommandsTest, KitsAndTagsAreSavedToTheStore) {
  TempFolder store;
  // The store is given to the library here, so the two commands below write files.
  open_library({bare_entry("a", "01")}, {}, store.path());
  const json created = ok(handle_samples_kit, {{"op", "create"}, {"name", "Saved"}, {"slots", 2}});
  ok(handle_samples_tag, {{"tag", "keep"}, {"id", "a"}});

  // A second Library shares no memory with the first, so what it holds can only have come from the
  // files the two commands wrote.
  const Library reopened = Library::open(root_.path(), store.path());
  ASSERT_EQ(reopened.kits.size(), 1U);
  EXPECT_EQ(json(reopened.kits[0].id), created["id"]);
  EXPECT_EQ(reopened.kits[0].name, "Saved");
  EXPECT_EQ(reopened.own_tags("a"), std::vector<std::string>{"keep"});
}

TEST_F(SampleCommandsTest, AFailedSaveIsNamedInTheReply) {
  // A store that is a file cannot take the library's files.
  TempFolder scratch;
  const fs::path store = scratch.path() / "not-a-folder";
  std::ofstream(store) << "x";
  // Opening with this store works all the same; it is the saves made by the commands that fail.
  open_library({bare_entry("a", "01")}, {}, store);
  // Has to exist before the first command that saves, or that command's warning would be missed.
  testing::LogCapture log;

  const json created = ok(handle_samples_kit, {{"op", "create"}, {"name", "Lost"}});
  ASSERT_TRUE(created.contains("saveError"));
  EXPECT_TRUE(created["saveError"].is_string());
  EXPECT_FALSE(created["saveError"].get<std::string>().empty());
  // The change itself stands, in memory.
  EXPECT_EQ(created["kits"].size(), 1U);
  EXPECT_EQ(created["id"], "k1");

  const json tagged = ok(handle_samples_tag, {{"tag", "keep"}, {"id", "a"}});
  EXPECT_TRUE(tagged.contains("saveError"));
  // The failed save does not undo the tag, so the change is counted as usual.
  EXPECT_EQ(tagged["changed"], 1);

  const auto warnings = log.with_message("sample library not saved");
  // One warning for each of the two commands: the second tries to save again although the first
  // could not.
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_EQ(warnings[0].level, common::LogLevel::Warn);
}

// Compares the count of changes, the rows and the library itself after each request. The loop
// gives c the tag "hit" beforehand.
TEST_F(SampleCommandsTest, TagWorksOnTheRequestedIdsInOrder) {
  struct Case {
    json params;
    // Counts the entries whose tags really changed, which can be fewer than the rows answered.
    std::uint64_t changed;
    std::vector<std::string> rows;
    std::vector<std::string> tagged;  // the ids carrying "hit" afterwards
  };
  // Tagging c and a changes only 1, since c has the tag already, yet both get a row, in the order
  // asked. "#HIT" removes "hit", so the mark and the case do not matter. Taking the tag from a,
  // which never had it, changes 0 and still answers its row.
  const std::vector<Case> cases = {
      {{{"tag", "hit"}, {"ids", {"a", 5, "b"}}}, 2, {"a", "b"}, {"a", "b", "c"}},
      {{{"tag", "hit"}, {"ids", {"c", "a"}}, {"id", "b"}}, 1, {"c", "a"}, {"a", "c"}},
      {{{"tag", "hit"}}, 0, {}, {"c"}},
      // Unknown ids change nothing and give no row.
      {{{"tag", "hit"}, {"ids", {"nope", "a"}}}, 1, {"a"}, {"a", "c"}},
      {{{"tag", "hit"}, {"id", "b"}, {"on", "false"}}, 1, {"b"}, {"b", "c"}},
      {{{"tag", "#HIT"}, {"id", "c"}, {"on", false}}, 1, {"c"}, {}},
      {{{"tag", "hit"}, {"id", "a"}, {"on", false}}, 0, {"a"}, {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    open_library({bare_entry("a", "01"), bare_entry("b", "02"), bare_entry("c", "03")});
    (*samples_.library().lock())->add_tag({"c"}, "hit");

    const json reply = ok(handle_samples_tag, c.params);
    EXPECT_EQ(reply["changed"], c.changed);
    std::vector<std::string> rows;
    for (const json& row : reply["rows"]) rows.push_back(row["id"].get<std::string>());
    EXPECT_EQ(rows, c.rows);
    std::vector<std::string> tagged;
    const Library& library = **samples_.library().lock();
    // "hit" is the only tag given by hand in this test, so an entry with own tags at all is one
    // that carries it.
    for (const Entry& entry : library.entries) {
      if (!library.own_tags(entry.id).empty()) tagged.push_back(entry.id);
    }
    EXPECT_EQ(tagged, c.tagged);
    EXPECT_EQ(reply["tags"], tag_counts_json(library));
    // The rows must show the entries as they are after the change. An unknown id gives no row, so
    // looking up the id of a row finds an entry.
    for (const json& row : reply["rows"])
      EXPECT_EQ(row, entry_json(library, *library.entry(row["id"].get<std::string>())));
  }
}

TEST_F(SampleCommandsTest, SearchPagesThroughTheMatches) {
  // More than the 200 rows one reply can hold, so a single page cannot show them all.
  constexpr std::size_t kEntries = 250;
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < kEntries; ++i) {
    // Numbers from 1000 to 1249 have the same width, so sorting by name and sorting by number give
    // the same order.
    const std::string number = std::to_string(1000 + i);
    entries.push_back(bare_entry("id" + number, number));
  }
  open_library(entries);
  struct Case {
    json params;
    std::uint64_t total;
    std::uint64_t offset;
    std::size_t rows;
    std::string first;  // the first row's id, when there is one
  };
  // 200 is both the default and the highest limit; 0 asks for the total without rows. An offset
  // past the end is answered as given, with no rows, while -1 counts as 0. "11" finds 1100 to 1199
  // only: 1011 and 1211 also contain 11, but not at the start. That makes 100 matches, and offset
  // 5 begins at id1105 and leaves 95.
  const std::vector<Case> cases = {
      {json::object(), kEntries, 0, 200, "id1000"},
      {{{"q", ""}}, kEntries, 0, 200, "id1000"},
      {{{"q", 5}}, kEntries, 0, 200, "id1000"},
      {{{"limit", 0}}, kEntries, 0, 0, ""},
      {{{"limit", 1000}}, kEntries, 0, 200, "id1000"},
      {{{"limit", "5"}}, kEntries, 0, 200, "id1000"},
      {{{"limit", 5}, {"offset", 10}}, kEntries, 10, 5, "id1010"},
      {{{"offset", 240}}, kEntries, 240, 10, "id1240"},
      {{{"offset", 250}}, kEntries, 250, 0, ""},
      {{{"offset", 1000000000000000000ULL}}, kEntries, 1000000000000000000ULL, 0, ""},
      {{{"offset", -1}}, kEntries, 0, 200, "id1000"},
      {{{"q", "1249"}}, 1, 0, 1, "id1249"},
      {{{"q", "11"}, {"offset", 5}}, 100, 5, 95, "id1105"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    const json reply = ok(handle_samples_search, c.params);
    EXPECT_EQ(reply["total"], c.total);
    EXPECT_EQ(reply["offset"], c.offset);
    ASSERT_EQ(reply["rows"].size(), c.rows);
    // An empty page has no first row to read.
    if (c.rows > 0) {
      EXPECT_EQ(reply["rows"][0]["id"], c.first);
    }
    // The reply holds total, offset and rows and nothing else.
    EXPECT_EQ(reply.size(), 3U);
  }
}

TEST_F(SampleCommandsTest, LoadKitFillsTheBankInKitOrder) {
  std::vector<Entry> entries;
  std::vector<std::optional<std::string>> slots(12);
  // Five of the twelve slots are filled, with gaps between them, so a load that closed the gaps
  // would show. The names follow the slot: slot 7 holds "17".
  for (const std::size_t at : {0U, 2U, 3U, 7U, 11U}) {
    const std::string id = "s" + std::to_string(at);
    entries.push_back(wav_entry(id, std::to_string(10 + at)));
    slots[at] = id;
  }
  open_library(entries, {Kit{"k1", "Twelve", {}, slots}});

  const json reply = ok(handle_samples_load_kit, {{"id", "k1"}});
  // `loaded` counts the filled slots, and the bank's counter goes up by one for the whole kit, not
  // once for each slot.
  EXPECT_EQ(reply, (json{{"kit", "Twelve"}, {"loaded", 5}, {"bank", 1}}));
  const auto bank = bank_slots();
  ASSERT_EQ(bank.size(), 12U);
  for (std::size_t at = 0; at < bank.size(); ++at) {
    SCOPED_TRACE(at);
    // A buffer must stand exactly where the kit has a sample. The check ends the test on a
    // mismatch, so the lines below can rely on it and skip the empty slots.
    ASSERT_EQ(bank[at] != nullptr, slots[at].has_value());
    if (!bank[at]) continue;
    EXPECT_EQ(bank[at]->name, std::to_string(10 + at));
    // The request names no rate, so the buffers are built at 40000.
    EXPECT_EQ(bank[at]->rate, 40000U);
    EXPECT_FALSE(bank[at]->samples.empty());
  }
}

TEST_F(SampleCommandsTest, LoadKitWithAMissingFileLeavesTheBankAsItWas) {
  std::vector<Entry> entries = {wav_entry("a", "01"), wav_entry("b", "02"), wav_entry("c", "03"), wav_entry("d", "04")};
  open_library(entries, {Kit{"k1", "Four", {}, {"a", "b", "c", "d"}}});
  // Puts d in slot 5 first, so the bank has something to lose when the load fails.
  ok(handle_samples_slot, {{"slot", 5}, {"sample", "d"}});
  const auto before = bank_slots();
  const std::uint64_t counter = bank_counter();
  // The third of the four files goes, so a load that filled slots as it read them would already
  // have replaced the first two.
  fs::remove(root_.path() / "03.wav");

  const auto answer = handle_samples_load_kit(samples_, {{"id", "k1"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, "invalid");
  EXPECT_EQ(answer.error().code, -32602);
  // rfind from position 0 tests the beginning only: the message must start with the file's name,
  // and the reason after it is left open.
  EXPECT_EQ(answer.error().message.rfind("03.wav: ", 0), 0U) << answer.error().message;
  EXPECT_EQ(bank_slots(), before);
  EXPECT_EQ(bank_counter(), counter);
}

TEST_F(SampleCommandsTest, SlotWithoutASampleEmptiesItWithoutALibrary) {
  const json reply = ok(handle_samples_slot, {{"slot", 3}});
  EXPECT_EQ(reply, (json{{"bank", 1}}));
  const auto bank = bank_slots();
  // The bank grows just far enough to hold slot 3, which makes slots 0 to 3.
  ASSERT_EQ(bank.size(), 4U);
  for (const auto& slot : bank) EXPECT_EQ(slot, nullptr);

  // The highest voice slot is still one the bank takes; a sample that is no
  // string empties it as well.
  EXPECT_EQ(ok(handle_samples_slot, {{"slot", 63}, {"sample", 5}}), (json{{"bank", 2}}));
  EXPECT_EQ(bank_slots().size(), 64U);
}

TEST_F(SampleCommandsTest, SlotBuildsTheBufferAtTheClampedRate) {
  struct Case {
    json rate;
    std::uint32_t built;
  };
  // An integer rate is held to 8000 to 192000, so 0 and 4000 both give 8000. A rate that is
  // missing, negative, a string or a float, even 44100.0, counts as not given and yields 40000.
  const std::vector<Case> cases = {
      {4000, 8000},     {500000, 192000}, {nullptr, 40000}, {44100, 44100},   {8000, 8000},
      {192000, 192000}, {0, 8000},        {"44100", 40000}, {44100.0, 40000}, {-44100, 40000},
  };
  // 4800 frames at 48000 are 0.1 seconds, which a buffer built at 8000 holds in 800 samples. The
  // same file serves all the cases, each replacing the buffer in slot 2.
  open_library({wav_entry("a", "01", 48000, 4800)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate.dump());
    json params{{"slot", 2}, {"sample", "a"}};
    // null in the table means that the request has no `rate` key at all.
    if (!c.rate.is_null()) params["rate"] = c.rate;
    // The counter runs on from case to case, so the expected reply is worked out from its value
    // just before the call.
    const std::uint64_t counter = bank_counter();
    EXPECT_EQ(ok(handle_samples_slot, params), (json{{"bank", counter + 1}}));
    const auto bank = bank_slots();
    ASSERT_EQ(bank.size(), 3U);
    ASSERT_NE(bank[2], nullptr);
    EXPECT_EQ(bank[2]->rate, c.built);
    EXPECT_EQ(bank[2]->name, "01");
    // 0.1 s of sound at the rate asked for.
    EXPECT_EQ(bank[2]->samples.size(), c.built / 10);
  }
}

TEST_F(SampleCommandsTest, AuditionPutsTheSampleInTheAuditionPlace) {
  // 4410 frames at 44100 last 0.1 seconds, so at 22050 the buffer below has 2205 samples.
  open_library({wav_entry("a", "01", 44100, 4410)});
  EXPECT_EQ(ok(handle_samples_audition, {{"id", "a"}, {"rate", 22050}}), (json{{"ok", true}}));
  const auto buffer = samples_.bank()->audition();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->name, "01");
  EXPECT_EQ(buffer->rate, 22050U);
  EXPECT_EQ(buffer->samples.size(), 2205U);
  EXPECT_EQ(samples_.bank()->audition_counter(), 1U);
  // The voice slots are not touched.
  EXPECT_EQ(bank_counter(), 0U);
  EXPECT_TRUE(bank_slots().empty());
}

TEST_F(SampleCommandsTest, AuditionBufferOfAnUnknownIdIsTheLibrarysError) {
  open_library({wav_entry("a", "01")});
  const Library& library = **samples_.library().lock();
  // Calls the function with no handler and no bank in between, and with the rate as a plain
  // number. The error must be the same one the handlers answer for an unknown sample.
  const auto missing = load_audition_buffer(library, "feedfacefeedface", 40000);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (CommandError{"no sample feedfacefeedface", "invalid", -32602}));

  // wav_entry writes 441 frames at 44100 unless told otherwise, which is 0.01 seconds or 80
  // samples at 8000.
  const auto found = load_audition_buffer(library, "a", 8000);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)->name, "01");
  EXPECT_EQ((*found)->rate, 8000U);
  EXPECT_EQ((*found)->samples.size(), 80U);
}

// Reading a recording for an audition or a load gives its entry the facts
// the scan never measures; the search's fact filters and the derived tags
// then find it, and the store keeps them.
TEST_F(SampleCommandsTest, ReadingASampleGivesItsEntryItsFacts) {
  struct Case {
    const char* name;
    Handler handler;
    json params;
  };
  // The scan chooses the sample's id, which is not known here. "a" marks where that id goes, and
  // the loop puts it in before the call; the kit's id k1 stays as it is.
  const Case cases[] = {
      {"audition", handle_samples_audition, {{"id", "a"}}},
      {"slot", handle_samples_slot, {{"slot", 1}, {"sample", "a"}}},
      {"load-kit", handle_samples_load_kit, {{"id", "k1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder store;
    // write_wav makes no folders, so this one has to exist first. The folder and the file name are
    // also where the tags drums and kick in the row below come from.
    fs::create_directories(root_.path() / "Drums");
    write_wav(root_.path() / "Drums" / "kick.wav", 44100, 4410);
    Library library = Library::open(root_.path(), store.path());
    library.scan(nullptr);
    ASSERT_EQ(library.entries.size(), 1U);
    // Copied before the library is moved into place, because the kit, the params and the checks
    // below still need it.
    const std::string id = library.entries[0].id;
    library.kits = {Kit{"k1", "One", {}, {id}}};
    *samples_.library().lock() = std::move(library);
    json params = c.params;
    if (params.contains("id") && params["id"] == "a") params["id"] = id;
    if (params.contains("sample")) params["sample"] = id;

    // Before a handler has read the file its rate is unknown, so the search for it finds nothing.
    EXPECT_TRUE(ok(handle_samples_search, {{"q", "rate:44100"}})["rows"].empty());
    const json reply = ok(c.handler, params);
    EXPECT_FALSE(reply.contains("saveError"));

    // The terms narrow one another, so a single missing or wrong fact would empty the result. At
    // 0.1 seconds the sample is under len<2 and is tagged short.
    const json found = ok(handle_samples_search, {{"q", "rate:44100 ch:1 bits:16 len<2 #short #mono"}});
    ASSERT_EQ(found["rows"].size(), 1U);
    const json& row = found["rows"][0];
    EXPECT_EQ(row["secs"], 0.1);
    EXPECT_EQ(row["rate"], 44100);
    EXPECT_EQ(row["ch"], 1);
    EXPECT_EQ(row["bits"], 16);
    EXPECT_EQ(row["peaks"].size(), 64U);
    EXPECT_EQ(row["tags"], (json{"drums", "kick", "mono", "short"}));

    // Read from the store alone, so the facts were written by the handler that read the file, with
    // no save asked for separately.
    const Library reopened = Library::open(root_.path(), store.path());
    ASSERT_EQ(reopened.entries.size(), 1U);
    EXPECT_EQ(reopened.entries[0].frames, 4410U);
    EXPECT_EQ(reopened.entries[0].rate, 44100U);
    EXPECT_EQ(reopened.entries[0].peaks.size(), 64U);
    // The cases share the root but not the store, so the folder is cleared for the next case to
    // write and scan its own.
    fs::remove_all(root_.path() / "Drums");
  }
}

}  // namespace host::sample_commands_tests
