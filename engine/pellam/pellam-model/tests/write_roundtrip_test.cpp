// Documents converted, written and converted again: what the conversion set
// aside comes back where the document had it, so the second Sound is the
// first and the second text the first, byte for byte.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "common/json_write.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/morph.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::write_roundtrip_tests {
namespace {

using nlohmann::json;

// Builds JSON documents, by hand or from a seeded generator, opens them as Sounds with opened(),
// writes them with written_text() and reopens that text through json_of() to compare both passes.
// The global parameter table, its name index and the row lists of row_keys() are shared by the
// tests and built once. A second path turns a written document into a WorkingDoc with held_of(),
// then rebuilds it with sound_from_held_doc() or sound_state_to_document(). The generator draws
// every random choice from one engine, so the order of its calls decides what later documents
// contain.
const ParamTableView& view() { return param_table_view(); }

const ParamNameIndex& name_index() {
  // The static pointer builds the index on the first call and owns it until the program ends, so
  // the returned reference stays valid in all tests.
  static const std::shared_ptr<const ParamNameIndex> index = param_name_index(view());
  return *index;
}

// Keys of the global table by what their rows are.
struct RowKeys {
  // Rows left over once project, toggle and choice rows are taken out.
  std::vector<std::string> range;
  std::vector<std::string> choice;
  std::vector<std::string> toggle;
  std::vector<std::string> state_only;
  // At most eight keys, each of which also stands in one of the four lists above.
  std::vector<std::string> route_target;
  // Runs parallel to `choice`, as does `choice_positions`: entry c of all three describes the same
  // row, so they must grow together.
  std::vector<std::uint16_t> choice_labels;
  std::vector<std::uint16_t> choice_positions;
};

const RowKeys& row_keys() {
  static const RowKeys keys = [] {
    RowKeys out;
    for (std::size_t i = 0; i < view().len(); ++i) {
      const auto row = static_cast<std::uint16_t>(i);
      const std::string key(view().key(row));
      const std::uint16_t flags = view().flags(row);
      // The order of the tests decides where a row with several flags goes: project wins over
      // toggle, and toggle over choice. Each row lands in exactly one of the four lists.
      if ((flags & param_flags::kProject) != 0) {
        out.state_only.push_back(key);
      } else if ((flags & param_flags::kToggleRow) != 0) {
        out.toggle.push_back(key);
      } else if ((flags & param_flags::kChoiceRow) != 0) {
        out.choice.push_back(key);
        out.choice_labels.push_back(view().choice_count(row));
        out.choice_positions.push_back(choice_positions(view(), row));
      } else {
        out.range.push_back(key);
      }
      // Stands outside the chain above because being a route destination is independent of the
      // row's kind. A result that tests false means the key is accepted as a destination.
      if (out.route_target.size() < 8 && !check_route_destination(key, view())) out.route_target.push_back(key);
    }
    return out;
  }();
  return keys;
}

// The conversion takes the name as its own argument. A missing name or one that is not a string
// becomes an empty string here, so odd documents do not throw.
std::string name_of(const json& document) {
  const auto name = document.find("name");
  return name != document.end() && name->is_string() ? name->get<std::string>() : std::string();
}

// Table, index and both flags are the same for each document opened here, so two Sounds can differ
// only through their documents.
SoundConversion opened(const json& document) {
  return convert_doc_to_sound(document, name_of(document), view(), name_index(), false, false);
}

// With false as the last argument the params cover only rows without kProject. Tests that need the
// form for a held document call write_sound_document() with true instead.
std::string written_text(const Sound& sound) {
  return write_sound_text(write_sound_document(sound, view(), false), view());
}

json json_of(const std::string& text) {
  const auto read = read_sound_text(text);
  // EXPECT is used because ASSERT needs a function returning void. On a failed read the test is
  // marked failed and carries on with a null document. The error is streamed only on failure, so a
  // good result is never asked for one.
  EXPECT_TRUE(read) << read.error();
  return read ? *read : json();
}

// Equal, 1 and 1.0 told apart and values compared bit for bit.
void expect_same_sound(const Sound& a, const Sound& b, const std::string& context) {
  EXPECT_EQ(a.name, b.name) << context;
  // A mismatch leaves this function at once, which keeps the loop below from indexing past the end
  // of b.values. The calling test still continues.
  ASSERT_EQ(a.values.size(), b.values.size()) << context;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    // Comparing bits tells -0.0 from 0.0, which == holds equal, and lets a NaN equal itself.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.values[i]), std::bit_cast<std::uint64_t>(b.values[i]))
        << context << ": row " << view().key(static_cast<std::uint16_t>(i));
  }
  EXPECT_EQ(a.routes, b.routes) << context;
  // The == of nlohmann::json holds 1 equal to 1.0, so members that carry raw JSON go through
  // json_identical instead.
  EXPECT_TRUE(json_identical(json(a.variations), json(b.variations))) << context;
  EXPECT_EQ(a.materials, b.materials) << context;
  EXPECT_TRUE(json_identical(a.meta, b.meta)) << context;
  EXPECT_TRUE(json_identical(a.tuning.value_or(json()), b.tuning.value_or(json()))) << context;
  // The line above turns an absent tuning into null, so a tuning that holds null would look the
  // same as none. Presence is therefore compared on its own.
  EXPECT_EQ(a.tuning.has_value(), b.tuning.has_value()) << context;
  EXPECT_TRUE(json_identical(json(a.curves), json(b.curves))) << context;
  EXPECT_TRUE(json_identical(json(a.steps), json(b.steps))) << context;
  EXPECT_EQ(a.assign, b.assign) << context;
  EXPECT_EQ(a.macros, b.macros) << context;
  EXPECT_EQ(a.alg, b.alg) << context;
  EXPECT_TRUE(json_identical(json(a.unknown), json(b.unknown)))
      << context << ": " << json(a.unknown).dump() << " / " << json(b.unknown).dump();
  EXPECT_EQ(a.scale, b.scale) << context;
  EXPECT_EQ(a.corners, b.corners) << context;
  EXPECT_EQ(a.seed, b.seed) << context;
}

// ---- generated documents ----

class SoundGenerator {
 public:
  // The engine's sequence is fixed by the C++ standard but the distributions are not, so one seed
  // repeats the same documents with the same standard library and may give others with another.
  explicit SoundGenerator(std::uint64_t seed) : engine_(seed) {}

  // Each draw moves the engine on, so adding, removing or reordering a line here changes the rest
  // of the document and all that follow it. Only "params" is present every time; the other members
  // come and go by chance.
  json next() {
    json doc = json::object();
    if (chance(0.9)) doc["name"] = pick_json(names());
    if (chance(0.1)) doc["preset"] = "Old name";
    if (chance(0.7)) doc["format"] = "velmor.state";
    doc["params"] = params();
    if (chance(0.8)) doc["seed"] = pick_json(seeds());
    // The argument is evaluated before add_list() decides, so routes() uses up draws even when the
    // section is left out. The `if (chance(...))` lines draw a value only when they store one.
    add_list(doc, "routes", routes());
    add_members(doc, "curves", curves());
    add_members(doc, "steps", steps());
    add_list(doc, "materials", materials());
    add_members(doc, "assign", assignments());
    add_list(doc, "variations", variations());
    if (chance(0.6)) doc["corners"] = pick_json(corners());
    add_members(doc, "macros", macros());
    if (chance(0.5)) doc["tuning"] = pick_json(tunings());
    if (chance(0.5)) doc["scale"] = pick_json(scales());
    add_members(doc, "alg", versions());
    if (chance(0.6)) doc["meta"] = pick_json(metas());
    // Walks the members in key order and draws once for each, so a document carries about a
    // quarter of them.
    for (const auto& [name, value] : extra_members().items()) {
      if (chance(0.25)) doc[name] = value;
    }
    return doc;
  }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  // Both bounds of the distribution are inclusive, hence n - 1: below(6) gives 0 to 5. n must be
  // at least 1, because 0 - 1 wraps round to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }
  json pick_json(const json& list) { return list[below(list.size())]; }
  const std::string& pick(const std::vector<std::string>& list) { return list[below(list.size())]; }
  // Gives the same whole number as an integer or as a double, so one(1) is 1 or 1.0. The cast
  // would cut off a fraction, so callers pass whole numbers only.
  json one(double whole) { return chance(0.5) ? json(static_cast<std::int64_t>(whole)) : json(whole); }

  // A few entries of `pool` in random order, repeats allowed.
  json some(const json& pool, std::size_t most) {
    json out = json::array();
    // The + 1 makes `most` itself reachable: some(pool, 5) returns 0 to 5 entries, and an empty
    // list is a valid outcome.
    const std::size_t count = below(most + 1);
    for (std::size_t i = 0; i < count; ++i) out.push_back(pick_json(pool));
    return out;
  }
  void add_list(json& doc, const char* name, const json& list) {
    // An empty list is stored as [], so the documents cover both an absent section and an empty
    // one.
    if (chance(0.75)) doc[name] = list;
  }
  // Some one-member objects of `pool` merged into one section; a later
  // member of one key replaces an earlier one.
  void add_members(json& doc, const char* name, const json& pool) {
    if (!chance(0.75)) return;
    // Starts as an object so that a draw of no entries stores {} and not null.
    json section = json::object();
    for (const json& entry : some(pool, 5)) section.update(entry);
    doc[name] = std::move(section);
  }
  // json::object states the kind outright, where plain braces would leave the library to infer an
  // object or an array from the contents.
  static json member(const char* key, json value) { return json::object({{key, std::move(value)}}); }
  // A full lane of one step value.
  static json lane(double step) { return json(std::vector<double>(32, step)); }

  static const json& names() {
    // Mixes empty, padded and non-ASCII names with ones of 64 and 70 bytes.
    static const json list = {"Pad", "", std::string(70, 'n'), "Ünïcødé ☃ 名前", std::string(64, 'x'), "  spaced  "};
    return list;
  }
  static const json& seeds() {
    // Integers, whole and fractional doubles, a negative number, a string and null, with 999999
    // and 1000000 as neighbours.
    static const json list = {42, 3.0, 1000000, -5, 2.5, "12", 0, 999999, nullptr};
    return list;
  }

  json params() {
    const RowKeys& keys = row_keys();
    json out = json::object();
    // Up to five assignments. A key picked twice keeps its last value, so fewer rows may result.
    for (int i = below(6); i > 0; --i) {
      // -0.0 and 0.0 are both here because expect_same_sound() compares bits and would notice a
      // lost sign.
      const json values = {0.5, 1e9, -1e9, -0.0, 0.0, "0.5", nullptr, true, 1e300};
      out[pick(keys.range)] = pick_json(values);
    }
    for (int i = below(4); i > 0; --i) {
      // One index serves the key, its positions and its labels, so the values below are measured
      // against the row that is really written.
      const std::size_t c = below(keys.choice.size());
      const double count = keys.choice_positions[c];
      const double labels = keys.choice_labels[c];
      // For a row of 8 labels and 16 positions this offers 16 and 21 past the last position, 8 as
      // the first index without a label, and 15.6 between the last position and the first index
      // beyond it. The rest are fractions, a negative number and a string.
      const json values = {one(0), one(count), one(count + 5), one(labels), 1.4, 2.5, -3, "1", count - 0.4};
      out[keys.choice[c]] = pick_json(values);
    }
    for (int i = below(3); i > 0; --i) out[pick(keys.toggle)] = pick_json(json{one(1), one(0), 0.7, 2, -1});
    // The emptiness test must come first, since pick() cannot draw from an empty list.
    if (!keys.state_only.empty() && chance(0.3)) out[pick(keys.state_only)] = 0.5;
    // Keys close to the "ui." prefix in spelling, beside one that resembles a row key but is not
    // one.
    const json odd = {"ui.zoom", "ui.", "no.such.key", "ui", "UI.x"};
    for (int i = below(3); i > 0; --i) out[pick_json(odd).get<std::string>()] = pick_json(json{1, 1.0, "x", json::array()});
    return out;
  }

  json routes() {
    const RowKeys& keys = row_keys();
    json pool = json::array();
    // The three rows of a slot share one destination and differ in source and extra members. With
    // up to six draws from the pool, two rows often claim the same slot.
    for (int slot : {1, 2, 3, 64}) {
      const std::string& dst = pick(keys.route_target);
      pool.push_back({{"slot", slot}, {"src", "lfo.1"}, {"dst", dst}});
      pool.push_back({{"slot", slot}, {"src", "env.2"}, {"dst", dst}, {"pol", "bi"}, {"extra", one(1)}});
      pool.push_back({{"slot", slot}, {"src", "mac.m1"}, {"dst", dst}, {"smooth", {0, 99}}});
    }
    pool.push_back({{"slot", one(5)}, {"src", "lfo.2"}, {"dst", pick(keys.route_target)}, {"mute", true}});
    // From here on each entry breaks the usual shape in one way: a slot given as text, slot 65, an
    // odd source, a destination that is no row, and an entry that is no object.
    pool.push_back({{"slot", "3"}, {"src", "lfo.1"}, {"dst", pick(keys.route_target)}});
    pool.push_back({{"slot", 65}, {"src", "lfo.1"}, {"dst", pick(keys.route_target)}});
    pool.push_back({{"slot", 4}, {"src", "nope"}, {"dst", pick(keys.route_target)}});
    pool.push_back({{"slot", 6}, {"src", "lfo.1"}, {"dst", "no.such.row"}});
    pool.push_back(7);
    return some(pool, 6);
  }

  // Holds well-formed drawings next to entries whose content or key does not fit. The
  // generated-document test requires both kept curves and a "curves" store to turn up, so the pool
  // needs both sorts.
  static const json& curves() {
    static const json pool = json::array({
        member("lfo.1", {{"pts", {{0, 0}, {0.5, 1, 0.25}}}}),
        member("mod.3", {{"pts", {{0, 0}, {1, 1.0}}}}),
        member("a.aenv", {{"st", {{{"t", 0.1}, {"l", 1}, {"c", 0}}, {{"t", 2}, {"l", 0.5}}}}, {"pk", 0}, {"sus", 1}}),
        member("a.hm1", {{"a", {1, 0.5, 0.25}}}),
        member("lfo.9", {{"pts", {{0, 0}, {0.5, 1}}}}),
        member("lfo.2", {{"pts", {{0, 0}}}}),
        member("b.f1", {{"pts", 5}}),
        member("zz", 1),
    });
    return pool;
  }
  // "a.pat", like "b.pat", appears twice with different content, and the one drawn later replaces
  // the other. One "a.pat" has full lanes of 32 steps, the other a gate list of three.
  static const json& steps() {
    static const json pool = json::array({
        member("a.pat", {{"slots", {{{"gate", lane(2)}, {"chance", lane(0.5)}, {"len", {{"gate", 3}}}}}}}),
        member("a.pat", {{"slots", {{{"gate", json{1, 0, 2}}}}}}),
        member("b.pat", {{"slots", json::array()}}),
        member("b.pat", {{"slots", 5}}),
        member("c.pat", {{"slots", json::array()}}),
    });
    return pool;
  }
  // "m1" occurs twice with different content, and repeated draws add exact duplicates. Other
  // entries have an id of 65 characters, no id, nothing after the hash prefix, or are a bare
  // string.
  json materials() {
    const std::string hash = "sha256:" + std::string(64, 'a');
    const json pool = {
        {{"id", "m1"}, {"kind", "recording"}, {"hash", hash}, {"name", "Pad"}, {"path", "\\\\host\\share\\a.wav"}},
        {{"id", "m2"}, {"kind", "table"}, {"hash", "sha256:b"}, {"path", "../../x.wav"}, {"gain", one(1)}},
        {{"id", "m3"}, {"kind", "zoneset"}, {"hash", hash}, {"path", "\\\\?\\C:\\x.wav"}, {"name", 5}},
        {{"id", "m1"}, {"kind", "Table"}, {"hash", hash}},
        {{"id", "m4"}, {"kind", "table"}, {"hash", "sha256:"}},
        {{"id", std::string(65, 'i')}, {"kind", "table"}, {"hash", hash}},
        {{"kind", "table"}, {"hash", hash}},
        "m5",
    };
    return some(pool, 5);
  }
  // Drawn independently of materials(), so an assignment may name an id the document lacks. "gone"
  // is the id of no entry in that pool.
  static const json& assignments() {
    static const json pool = json::array({member("a.s1", "m1"), member("b.s2", "m2"), member("a.hm1.b", "gone"), member("conv1", "m3"),
                              member("a.s9", "m1"), member("conv3", "m1"), member("a.noi", 3)});
    return pool;
  }
  // Rebuilt on each call because its params use freshly picked keys. The pool runs through n from
  // 0 to 9 and adds an entry without a number, a very long name, params that do not fit their rows
  // and an entry that is no object.
  json variations() {
    const RowKeys& keys = row_keys();
    const json pool = {
        {{"n", 1}, {"name", "Bright"}, {"params", {{pick(keys.range), 0.25}}}},
        {{"n", one(2)}, {"name", "A name of thirteen"}},
        {{"n", 3}, {"params", {{pick(keys.range), 1e9}}}, {"extra", json::array()}},
        {{"n", 4}, {"params", {{"no.such.row", 1}}}},
        {{"n", 5}, {"params", {{keys.choice[0], 1000}}}},
        {{"n", 6}, {"name", std::string(9000, 'v')}},
        {{"n", 0}},
        {{"n", 9}},
        {{"name", "no number"}},
        {{"n", 7}, {"routes", json::array()}, {"assign", json::object()}},
        {{"n", 8}},
        "v",
    };
    return some(pool, 10);
  }
  // Four zeros are a placement of their own and differ from having no corners. The others vary
  // length, range, type and the 8 against 8.0 spelling.
  static const json& corners() {
    static const json list = {json{1, 2, 0, 0}, json{0, 0, 0, 0}, json{1, 2, 3}, json{9, 0, 0, 0}, "x",
                              json{8.0, 1, 1, 1}};
    return list;
  }
  // Labels include a blank one, one with outer spaces, one of 17 characters and one that is a
  // number.
  static const json& macros() {
    static const json pool = json::array({member("mac.m1", "Air"),     member("mac.m9", "x"),
                              member("xy.x", " "),         member("mac.m2", std::string(17, 'm')),
                              member("xy.y", "  Tone  "),  member("mac.m3", 3)});
    return pool;
  }
  // null and 5 stand beside the objects so that a tuning member of the wrong type is opened as
  // well.
  static const json& tunings() {
    static const json list = {
        {{"name", "Just"}, {"scl", "! just.scl"}, {"kbm", "! map"}}, {{"name", "T"}, {"tun", "x"}}, nullptr, 5,
        {{"name", ""}, {"tun", "x"}}};
    return list;
  }
  static const json& scales() {
    static const json list = {json{7, 0, 4}, json::array(), json{0, 0}, json{12}, nullptr, "x", json{2.0, 11}};
    return list;
  }
  // 4294967295 is the largest 32-bit unsigned value and 4294967296 the first that no longer fits.
  // "2" and 2.0 test how the number is spelled.
  static const json& versions() {
    static const json pool = json::array({member("osc", 1), member("zdf", 4294967295u), member("iir", 0), member("modal", "2"), member("grain", 2.0),
                              member("new", 7), member("table", 4294967296u)});
    return pool;
  }
  static const json& metas() {
    static const json list = {
        {{"category", "Pad"}, {"description", std::string(300, 'd')}, {"usage", "play"}, {"zz", 1}},
        {{"tips", {{{"key", "a.s1.lvl"}, {"lo", 0}, {"hi", 1}, {"note", "x"}}, 5}}},
        {{"clip", {{"tempo", 120}, {"bars", 1}, {"notes", {{0, 1, 60, 100}, 7}}}}},
        "not an object",
        nullptr,
        json::object(),
    };
    return list;
  }
  // Members outside the sections the generator fills above. Returning a static keeps the object
  // alive while next() iterates over its items().
  static const json& extra_members() {
    static const json members = {{"extra", {1, 1.0}}, {"ui", json::object()}, {"unknown", {{"choices", json::object()}}},
                                 {"slot", "A"},        {"locks", json::object()}, {"maps", json::array()},
                                 {"other", {{"name", "o"}}}, {"Zeta", nullptr}};
    return members;
  }

  std::mt19937_64 engine_;
};

std::filesystem::path data_folder() {
  // A set but empty variable counts as unset. The fallback rests on __FILE__, the path the
  // compiler was given, so a relative one resolves against the directory the test runs in.
  if (const char* data = std::getenv("TRELK_TEST_DATA"); data != nullptr && *data != '\0') return data;
  return std::filesystem::path(__FILE__).parent_path() / "data";
}

std::string file_text(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on each platform, which the byte comparison with the
  // golden file needs.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SoundRoundTrip, GeneratedDocumentsComeBackAsTheSameSoundAndText) {
  SoundGenerator generator(0x50'0d'0c);
  // What the documents reached, so that a generator that stops making
  // valid or broken entries of a section is noticed.
  std::set<std::string> reached;
  for (int i = 0; i < 400; ++i) {
    const json document = generator.next();
    const std::string context = "document " + std::to_string(i) + ": " + common::to_json_text(document);
    const SoundConversion first = opened(document);
    const Sound& s = first.sound;
    const std::pair<const char*, bool> kept[] = {
        {"routes", !s.routes.empty()},       {"curves", !s.curves.empty()},   {"steps", !s.steps.empty()},
        {"materials", !s.materials.empty()}, {"assign", !s.assign.empty()},   {"variations", !s.variations.empty()},
        {"corners", s.corners.has_value()},      {"macros", !s.macros.empty()},   {"tuning", s.tuning.has_value()},
        {"scale", s.scale.has_value()},      {"alg", !s.alg.empty()},         {"meta", !s.meta.is_null()}};
    // Records the sections that survived conversion, while the loop below records where content
    // was set aside. The prefixes "kept " and "store " keep the two apart in one set.
    for (const auto& [name, held] : kept) {
      if (held) reached.insert(std::string("kept ") + name);
    }
    for (const auto& [section, value] : s.unknown) reached.insert("store " + section);
    const std::string text = written_text(first.sound);
    const SoundConversion second = opened(json_of(text));
    expect_same_sound(first.sound, second.sound, context);
    // Comparing the text as well catches a difference in writing that the compared members of
    // Sound do not show.
    EXPECT_EQ(written_text(second.sound), text) << context;
    // Stops at the first failing document, since each context prints a whole document. After such
    // a break the checks on `reached` may fail too, merely because fewer documents were run.
    if (::testing::Test::HasFailure()) break;
  }
  for (const char* name : {"routes", "curves", "steps", "materials", "assign", "variations", "corners", "macros",
                           "tuning", "scale", "alg", "meta"}) {
    EXPECT_TRUE(reached.contains(std::string("kept ") + name)) << name;
  }
  for (const char* section : {"choices", "params", "routes", "route_fields", "curves", "steps", "assign", "macros",
                              "materials", "material_fields", "variations", "members"}) {
    EXPECT_TRUE(reached.contains(std::string("store ") + section)) << section;
  }
}

// Text of `count` items made by `item` (given its number), joined by commas
// inside `open` and `close`, as many as fit the opener's limit.
template <class Item>
std::string filled(const std::string& open, const std::string& close, const Item& item) {
  std::string text = open;
  for (std::size_t i = 0;; ++i) {
    const std::string next = (i == 0 ? "" : ",") + item(i);
    // Counts the closing text before adding an item, so the finished string never passes the
    // limit. With 10 bytes so far, an item of 5 and a close of 2, the item goes in if 17 is within
    // the limit.
    if (text.size() + next.size() + close.size() > kSoundTextLimit) break;
    text += next;
  }
  return text + close;
}

// nested_arrays(3) is "[[[]]]".
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(SoundRoundTrip, DeepAndWideDocumentsAtTheLimitComeBackAsTheyWent) {
  const std::string hash = "sha256:" + std::string(64, 'a');
  struct Case {
    const char* what;
    std::string text;
  };
  // The four nested texts all reach 127 levels: 126 arrays inside one object, 125 inside two, and
  // 124 inside the document, the list and the Variation. Changing the wrapping means changing the
  // array count by the same amount.
  const std::vector<Case> cases = {
      {"a member nested to the reader's depth", "{\"future\":" + nested_arrays(126) + "}"},
      {"a drawing nested to the reader's depth", "{\"curves\":{\"lfo.1\":" + nested_arrays(125) + "}}"},
      {"a parameter nested to the reader's depth", "{\"params\":{\"x.y\":" + nested_arrays(125) + "}}"},
      {"a Variation number nested to the reader's depth",
       "{\"variations\":[{\"n\":" + nested_arrays(124) + "}]}"},
      {"unknown parameters",
       filled("{\"params\":{", "}}", [](std::size_t i) { return "\"k" + std::to_string(i) + "\":1.5"; })},
      {"route rows of few slots", filled("{\"routes\":[", "]}", [](std::size_t i) {
         // The remainder keeps slots within 0 to 69, so a long list makes very many rows compete
         // for the same few slots.
         return "{\"slot\":" + std::to_string(i % 70) + ",\"src\":\"lfo.1\",\"dst\":\"lfo.2.rate\",\"x\":1}";
       })},
      {"materials of few ids", filled("{\"materials\":[", "]}", [&hash](std::size_t i) {
         // Ids repeat after 500 entries, but the number appended to the hash keeps entries of one
         // id different, so mixing them up would change the text.
         return "{\"id\":\"m" + std::to_string(i % 500) + "\",\"kind\":\"table\",\"hash\":\"" + hash +
                std::to_string(i) + "\",\"g\":1}";
       })},
      {"Variations near their size", filled("{\"variations\":[", "]}", [](std::size_t i) {
         return "{\"n\":" + std::to_string(i % 10) + ",\"name\":\"" + std::string(8180, 'v') + "\"}";
       })},
      {"drawings under keys that own none",
       filled("{\"curves\":{", "}}", [](std::size_t i) { return "\"c" + std::to_string(i) + "\":{\"pts\":[]}"; })},
      {"top-level members", filled("{", "}", [](std::size_t i) { return "\"m" + std::to_string(i) + "\":[1,1.0]"; })},
  };
  for (const Case& c : cases) {
    const auto read = read_sound_text(c.text);
    // Must be ASSERT, because the result is dereferenced just below.
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    const std::string text = written_text(opened(*read).sound);
    // The written text may pass the opener's limit: it is read without it.
    const auto again = common::parse_json(text);
    ASSERT_TRUE(again) << c.what;
    EXPECT_EQ(written_text(opened(common::node_to_json(*again)).sound), text) << c.what;
  }
}

// A choice row of the global table with at least four choices and its
// default, for the stand-in index.
std::pair<std::string, std::uint16_t> wide_choice_row() {
  for (std::size_t i = 0; i < view().len(); ++i) {
    const auto row = static_cast<std::uint16_t>(i);
    const std::uint16_t flags = view().flags(row);
    // Rows also flagged toggle or project are passed over. The default must be 0 and four choices
    // must exist because the test using this row takes 0 as the default and 2 as another valid
    // choice.
    if ((flags & param_flags::kChoiceRow) != 0 && (flags & (param_flags::kToggleRow | param_flags::kProject)) == 0 &&
        view().choice_count(row) >= 4 && param_row_default(view(), row) == 0.0) {
      return {std::string(view().key(row)), row};
    }
  }
  ADD_FAILURE() << "no choice row of four choices";
  // ADD_FAILURE does not end the test, so the caller goes on with an empty key and row 0 after the
  // failure is recorded.
  return {};
}

// The held document of a written one, as the commands keep it.
WorkingDoc held_of(const json& written) {
  // `written` must contain "params", since reading a missing key from a const json through [] is
  // not allowed.
  WorkingDoc held;
  held.name = written.value("name", "");
  for (const auto& [key, value] : written["params"].items()) {
    // Held params are plain doubles, so a param kept as text, a list or null is dropped here.
    if (value.is_number()) held.params[key] = value.get<double>();
  }
  for (const auto& [name, value] : written.items()) {
    // Everything but the name and params is copied as it stands, headers included.
    if (name != "params" && name != "name") held.sections[name] = value;
  }
  return held;
}

TEST(WriteConverted, AnEmptyObjectWritesTheHeaderNameParamsAndSeedOnly) {
  const json written = write_sound_document(opened(json::object()).sound, view(), false);
  std::vector<std::string> members;
  for (const auto& [name, value] : written.items()) members.push_back(name);
  // nlohmann::json keeps object members sorted by key, so the expected list is alphabetical and
  // not in writing order.
  EXPECT_EQ(members, (std::vector<std::string>{"format", "kind", "name", "params", "product", "product_version",
                                               "schema", "seed"}));
  EXPECT_EQ(written["seed"], 527113);
  std::size_t preset_rows = 0;
  for (std::size_t i = 0; i < view().len(); ++i) {
    // Counts rows without kProject. An empty document still writes every one of them, not just
    // those that were changed.
    if ((view().flags(static_cast<std::uint16_t>(i)) & param_flags::kProject) == 0) ++preset_rows;
  }
  EXPECT_EQ(written["params"].size(), preset_rows);
}

TEST(WriteConverted, AnIndexBeyondTheChoicesStandsInWhileItsRowHoldsTheDefault) {
  const auto [key, row] = wide_choice_row();
  // For a row of 16 positions this is 21, which the conversion cannot hold as a value and has to
  // set aside.
  const double index = choice_positions(view(), row) + 5;
  Sound sound = opened(json{{"params", {{key, index}}}}).sound;
  // The value goes to the default, away and back. The set-aside index is written at the first
  // step, gives way to 2 at the second and returns at the third, so writing must not use it up.
  // The plain 2 also demands an integer, as json_identical tells it from 2.0.
  const std::vector<std::pair<double, json>> steps = {{0, index}, {2, 2}, {0, index}};
  for (const auto& [value, expected] : steps) {
    sound.values[row] = value;
    const json written = write_sound_document(sound, view(), false);
    EXPECT_TRUE(json_identical(written["params"][key], expected)) << value << " " << written["params"][key];
  }
}

TEST(SoundRoundTrip, ChoicePositionsPastTheLastLabelAreSavedAndReopenedAsHeld) {
  struct Case {
    const char* key;
    std::uint16_t labels;
    std::uint16_t positions;
    double held;
  };
  // Each held index is at or past the label count and below the position count. 31 of 32 and 63 of
  // 64 are last positions, while 9 on 9 labels is the first without a label.
  const Case cases[] = {
      {"lfo.1.shape", 8, 16, 10},  {"fxa.slot2", 26, 32, 31},   {"a.s1.engine", 6, 16, 12},
      {"a.s1.sh1type", 13, 32, 20}, {"a.f1.type", 18, 64, 63},  {"a.pat.order", 9, 16, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::optional<std::uint16_t> row = param_row_find(view(), c.key);
    ASSERT_TRUE(row.has_value());
    // Pins the table's own counts, so a changed row fails here first and not as a puzzling
    // round-trip error.
    EXPECT_EQ(view().choice_count(*row), c.labels);
    EXPECT_EQ(choice_positions(view(), *row), c.positions);
    Sound sound = opened(json::object()).sound;
    sound.values[*row] = c.held;
    const std::string text = written_text(sound);
    EXPECT_EQ(json_of(text)["params"][c.key], c.held);
    const SoundConversion reopened = opened(json_of(text));
    // An index without a label is a normal value and must raise no note.
    EXPECT_TRUE(reopened.notes.empty());
    EXPECT_EQ(reopened.sound.values[*row], c.held);
    // The same index must also survive the way through a held document.
    EXPECT_EQ(sound_from_held_doc(held_of(write_sound_document(sound, view(), true)), view()).sound.values[*row],
              c.held);
    // One past the last position is no value of the row: it lies aside.
    const SoundConversion past = opened(json{{"params", {{c.key, c.positions}}}});
    EXPECT_EQ(past.sound.values[*row], param_row_default(view(), *row));
    EXPECT_EQ(past.notes.size(), 1u);
  }
}

TEST(SoundRoundTrip, CornersAreSavedAndReopenedAsPlaced) {
  // No corners and four zeros must stay distinct in the file, because they are read differently
  // below: none gives 1, 2, 3, 4, while zeros stay zeros.
  const std::optional<MorphCorners> placed[] = {std::nullopt, MorphCorners{0, 0, 0, 0}, MorphCorners{0, 3, 0, 0}};
  for (const std::optional<MorphCorners>& corners : placed) {
    Sound sound = opened(json::object()).sound;
    sound.corners = corners;
    const SoundConversion reopened = opened(json_of(written_text(sound)));
    EXPECT_EQ(reopened.sound.corners, corners);
    // What the pad morphs between once the file is open again.
    const WorkingDoc held = held_of(write_sound_document(reopened.sound, view(), true));
    EXPECT_EQ(read_corners(held.sections), corners.value_or(MorphCorners{1, 2, 3, 4}));
  }
}

TEST(WriteConverted, UiKeysVanishAndKeysOfNoRowComeBackUnchanged) {
  const json written =
      write_sound_document(opened(json{{"params", {{"ui.zoom", 2}, {"no.such.row", {1, 1.0}}}}}).sound, view(), false);
  // A "ui." key is dropped altogether, unlike the key of no row, whose value is put back among the
  // params with 1 and 1.0 still spelled apart.
  EXPECT_FALSE(written["params"].contains("ui.zoom"));
  EXPECT_EQ(common::to_json_text(written["params"]["no.such.row"]), "[1,1.0]");
}

TEST(WriteConverted, ExtraRouteMembersLastWhileTheSlotKeepsSourceAndDestination) {
  // Needs at least two entries in route_target, and they differ because each comes from its own
  // table row.
  const std::string dst = row_keys().route_target[0];
  const std::string other = row_keys().route_target[1];
  // Both rows claim slot 4. The first takes it, and the second is set aside whole, with its own
  // tag.
  const json document = {
      {"routes", {{{"slot", 4}, {"src", "lfo.1"}, {"dst", dst}, {"tag", "mine"}},
                  {{"slot", 4}, {"src", "lfo.2"}, {"dst", other}, {"tag", "second"}}}}};
  Sound sound = opened(document).sound;
  json written = write_sound_document(sound, view(), false);
  // The kept row first, with its member; the refused row of its slot after.
  ASSERT_EQ(written["routes"].size(), 2u);
  EXPECT_EQ(written["routes"][0]["tag"], "mine");
  EXPECT_EQ(written["routes"][1]["src"], "lfo.2");

  // The held document keeps the store under "unknown"; its rebuild keeps
  // the member while the route stands as it was read.
  WorkingDoc held = held_of(write_sound_document(sound, view(), true));
  held.sections["unknown"] = json(sound.unknown);
  EXPECT_TRUE(sound_from_held_doc(held, view()).sound.unknown.contains("route_fields"));

  ASSERT_EQ(sound.routes.size(), 1u);
  // The tag belongs to the route as it was read, so a new destination in the same slot must not
  // inherit it.
  sound.routes[0].dst = other;
  written = write_sound_document(sound, view(), true);
  EXPECT_FALSE(written["routes"][0].contains("tag"));
  // Once the destination changed, the next rebuild forgets the member.
  held = held_of(written);
  // Hands over the old store, which still contains the tag because writing left `sound` unchanged.
  // Forgetting it is therefore the work of the rebuild.
  held.sections["unknown"] = json(sound.unknown);
  EXPECT_FALSE(sound_from_held_doc(held, view()).sound.unknown.contains("route_fields"));
}

TEST(SoundRoundTrip, TheHeldDocumentsPresetFormIsStable) {
  // A written document held as the commands hold it, then rebuilt and
  // written as a preset, twice: the second preset is the first.
  SoundGenerator generator(0x4e1d);
  for (int i = 0; i < 100; ++i) {
    const json written = write_sound_document(opened(generator.next()).sound, view(), true);
    // held_of() drops params that are not numbers, so the preset is compared with its own second
    // writing and not with the generated document.
    const json preset = sound_state_to_document(held_of(written), view());
    EXPECT_EQ(preset["kind"], "preset");
    const SoundConversion again = opened(preset);
    EXPECT_EQ(written_text(again.sound), write_sound_text(preset, view())) << i;
  }
}

TEST(SoundRoundTrip, TheGoldenFileIsWrittenBackAsCheckedIn) {
  const std::string golden = file_text(data_folder() / "sound_golden.json");
  ASSERT_FALSE(golden.empty());
  // The file ends in a newline that write_sound_text() does not produce. Checking for it here
  // explains the "\n" added in the comparison below.
  ASSERT_EQ(golden.back(), '\n');
  const SoundConversion read = opened(json_of(golden));
  EXPECT_EQ(written_text(read.sound) + "\n", golden);
}

TEST(SoundRoundTrip, PathsInADocumentAreKeptAsTextsAndWrittenBack) {
  // A path is a hint for finding the file again, never resolved or
  // normalised on reading or writing.
  const std::vector<std::string> paths = {"\\\\host\\share\\a.wav", "\\\\?\\C:\\x.wav", "../../x.wav",
                                          "/tmp/a-fifo", "C:relative.wav", ""};
  json document = {{"materials", json::array()}};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    document["materials"].push_back(
        {{"id", "m" + std::to_string(i)}, {"kind", "recording"}, {"hash", "sha256:ab"}, {"path", paths[i]}});
  }
  const SoundConversion read = opened(document);
  ASSERT_EQ(read.sound.materials.size(), paths.size());
  const json written = json_of(written_text(read.sound));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Checks the Sound and the written file separately, so a failure shows whether reading or
    // writing altered the path.
    EXPECT_EQ(read.sound.materials[i].path, paths[i]);
    EXPECT_EQ(written["materials"][i]["path"], paths[i]);
  }
}

TEST(SoundFromHeldDoc, ReadsTheHeldMembersInStateMode) {
  const std::string range = row_keys().range.front();
  ASSERT_FALSE(row_keys().state_only.empty());
  const std::string state_only = row_keys().state_only.front();
  // Dereferenced without a check, because the key was taken from the same table and so has a row.
  const std::uint16_t range_row = *param_row_find(view(), range);
  const std::uint16_t state_row = *param_row_find(view(), state_only);
  // A held document without a seed, and one whose value is not finite.
  WorkingDoc held;
  held.name = "Held";
  // NaN cannot be a row's value: the rebuild uses the default for it and leaves a note.
  held.params[range] = std::numeric_limits<double>::quiet_NaN();
  // Quantised beforehand, so the value already fits the row and can be compared exactly after the
  // rebuild.
  held.params[state_only] = param_row_quantise(view(), state_row, 0.5);
  held.sections["slot"] = "B";
  // Mirrors the shape of Sound::unknown, with the section name outside and the set-aside entries
  // inside.
  held.sections["unknown"] = {{"members", {{"extra", 1}}}};
  const SoundConversion rebuilt = sound_from_held_doc(held, view());
  EXPECT_EQ(rebuilt.sound.seed, 527113u);
  EXPECT_EQ(rebuilt.sound.name, "Held");
  EXPECT_EQ(rebuilt.sound.values[range_row], param_row_default(view(), range_row));
  EXPECT_FALSE(rebuilt.notes.empty());
  // State-only rows are read from the held document.
  EXPECT_EQ(rebuilt.sound.values[state_row], held.params[state_only]);
  // The held store comes along; the held-only members do not.
  EXPECT_TRUE(rebuilt.sound.unknown.contains("members"));
  const json preset = sound_state_to_document(held, view());
  EXPECT_EQ(preset["kind"], "preset");
  // "slot" and "unknown" exist only in the held form and must not reach a preset. What the store
  // holds under "members" does: "extra" returns as a top-level member with its value 1.
  EXPECT_FALSE(preset.contains("slot"));
  EXPECT_FALSE(preset.contains("unknown"));
  EXPECT_EQ(preset["extra"], 1);
  EXPECT_EQ(preset["seed"], 527113);
}

}  // namespace pellam::write_roundtrip_tests
