// The module as a host meets it: loaded by path, entered, and driven only
// through its exported entry points and the interfaces they hand out.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/text.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/tests/socket_editor.h"
#include "tools/vst3-host/tests/test_module.h"
#include "tools/vst3-host/vst3_ref.h"

namespace vst3host {
namespace {

using testing::loaded;

// The class id 5A3C9E17-84B24F6D-A1C7D3E9-2F60B845 in the COM layout (the
// first word and the halves of the second little-endian), which Windows
// hosts read, and in the plain big-endian layout every other platform's
// hosts read. The module reports each platform's own, so that the hosts on
// both read back the same words: a project moved between them finds the
// class by that text.
constexpr vst::Tuid kClassIdCom = {0x17, 0x9E, 0x3C, 0x5A, 0xB2, 0x84, 0x6D, 0x4F,
                                   0xA1, 0xC7, 0xD3, 0xE9, 0x2F, 0x60, 0xB8, 0x45};
// The word 5A3C9E17 stands here high byte first, as 5A 3C 9E 17, and in the COM layout as 17 9E 3C
// 5A. Of 84B24F6D each half is turned by itself: 84 B2 4F 6D against B2 84 6D 4F. The last eight
// bytes are the same in both.
constexpr vst::Tuid kClassIdPlain = {0x5A, 0x3C, 0x9E, 0x17, 0x84, 0xB2, 0x4F, 0x6D,
                                     0xA1, 0xC7, 0xD3, 0xE9, 0x2F, 0x60, 0xB8, 0x45};
// The tests create instances with this id, so they ask for the class the way a host on the
// platform under test would.
constexpr const vst::Tuid& kClassId = vst::kCom ? kClassIdCom : kClassIdPlain;
// The class id as the other platform lays it out.
constexpr const vst::Tuid& kClassIdOtherLayout = vst::kCom ? kClassIdPlain : kClassIdCom;

// Ids run from 0 to 123, so the count itself serves below as the first id and index past the end.
constexpr std::int32_t kParameterCount = 124;
// Not zero, so that an output cleared by a refusing call shows up just like one that was filled
// in.
constexpr std::uint8_t kPattern = 0xA5;

// Makes a record whose bytes are all the pattern. Passed to a call that must refuse, it lets
// untouched tell whether anything was written; passed to one that succeeds, it exposes fields left
// unset.
template <class T>
T filled() {
  T value;
  std::memset(static_cast<void*>(&value), kPattern, sizeof value);
  return value;
}

// Looks at the raw bytes and not at the fields, so a write anywhere in the record is noticed,
// whatever its type.
template <class T>
bool untouched(const T& value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  return std::all_of(bytes, bytes + sizeof value, [](std::uint8_t b) { return b == kPattern; });
}

// Stops at the first zero or at the end of the array, so a field filled to its last character
// without a terminator is not read past its end. The UTF-16 helper below works alike.
template <std::size_t N>
std::string str(const char (&field)[N]) {
  return std::string(field, std::find(field, field + N, '\0'));
}

template <std::size_t N>
std::u16string u16(const char16_t (&field)[N]) {
  return std::u16string(field, std::find(field, field + N, u'\0'));
}

// COM offers no other way to read a count.
std::uint32_t refcount(void* iface) {
  // The count is taken from what release returns, after a matching add_ref: with one holder it
  // goes 1, 2, 1 and the answer is 1. The caller must hold a reference already, and the object
  // keeps the count it had.
  vst::unknown_of(iface).add_ref(iface);
  return vst::unknown_of(iface).release(iface);
}

// A recognisable non-null value for output pointers. The tests expect refusing calls to leave it
// in place, and a callee that stored null would be caught. It is only compared, never
// dereferenced.
void* const kSentinel = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x5A5A5A5A));

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loaded().module.has_value()) << loaded().module.error();
    // Every test gets a factory of its own from the shared module, so the reference counts checked
    // below start from one holder.
    factory_ = loaded().module->factory();
    ASSERT_TRUE(factory_);
  }

  const Module& module() const { return *loaded().module; }

  FactoryRef factory_;
};

class InstanceTest : public FactoryTest {
 protected:
  void SetUp() override {
    FactoryTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only. Without this check the
    // code below would go on with an empty factory.
    if (HasFatalFailure()) return;
    component_ = create_instance<vst::IComponentVtbl>(factory_, kClassId, vst::kIComponentIid);
    ASSERT_TRUE(component_);
    // Processor and controller are queried from the component, not created apart, so all three
    // references hold the same object and a value set through the controller shows in the
    // component's state. The instance is not initialised here; tests that need that call
    // initialize themselves.
    processor_ = query<vst::IAudioProcessorVtbl>(component_.get(), vst::kIAudioProcessorIid);
    controller_ = query<vst::IEditControllerVtbl>(component_.get(), vst::kIEditControllerIid);
    ASSERT_TRUE(processor_);
    ASSERT_TRUE(controller_);
  }

  vst::tresult set_state(const ComponentRef& component, MemoryStream& stream) {
    return component.ops().set_state(component.get(), stream.get());
  }
  std::string saved_state(const ComponentRef& component) {
    MemoryStream stream;
    // EXPECT and not ASSERT, because ASSERT may only be used in a function returning void. After a
    // failure the bytes written so far are still returned.
    EXPECT_EQ(component.ops().get_state(component.get(), stream.get()), vst::kResultOk);
    return stream.bytes();
  }
  double param(vst::ParamID id) { return controller_.ops().get_param_normalized(controller_.get(), id); }
  // The row whose short title or title is `name`.
  std::optional<vst::ParameterInfo> find_param(std::u16string_view name) {
    // A plain scan in table order: rows that cannot be read are skipped and the first match wins,
    // so a title shared by two rows yields the one with the lower index.
    const std::int32_t count = controller_.ops().get_parameter_count(controller_.get());
    for (std::int32_t i = 0; i < count; ++i) {
      vst::ParameterInfo info{};
      if (controller_.ops().get_parameter_info(controller_.get(), i, &info) != vst::kResultOk) continue;
      if (u16(info.short_title) == name || u16(info.title) == name) return info;
    }
    return std::nullopt;
  }

  ComponentRef component_;
  ProcessorRef processor_;
  ControllerRef controller_;
};

// ---- factory ----

// A text field of either width, as UTF-8.
template <std::size_t N>
std::string text(const char (&field)[N]) {
  // With the two overloads named alike, expect_class_info can compare char and char16_t fields by
  // the same lines.
  return str(field);
}
template <std::size_t N>
std::string text(const char16_t (&field)[N]) {
  return common::utf16_to_utf8(u16(field));
}

// Any of the three class info records; the first has no more than the name.
template <class Info>
void expect_class_info(const Info& info) {
  // The id is compared in the layout of this platform, so a module reporting the other layout's
  // bytes fails here even though they spell the same words.
  EXPECT_TRUE(std::equal(kClassId.begin(), kClassId.end(), info.cid));
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(str(info.category), "Audio Module Class");
  EXPECT_EQ(text(info.name), "Norb44");
  // This has to be decided at compile time: PClassInfo has no such members, and an ordinary if
  // would not compile for it.
  if constexpr (!std::is_same_v<Info, vst::PClassInfo>) {
    EXPECT_EQ(info.class_flags, 0u);
    EXPECT_EQ(str(info.sub_categories), "Instrument|Synth");
    EXPECT_EQ(text(info.vendor), "Velmor");
    EXPECT_EQ(text(info.version), "1.0.1");
    EXPECT_EQ(text(info.sdk_version), "VST 3.7.9");
  }
}

TEST_F(FactoryTest, DescribesTheOneClass) {
  vst::PFactoryInfo factory_info{};
  ASSERT_EQ(factory_.ops().get_factory_info(factory_.get(), &factory_info), vst::kResultOk);
  EXPECT_EQ(str(factory_info.vendor), "Velmor");
  EXPECT_EQ(str(factory_info.email), "");
  EXPECT_EQ(factory_info.flags, 16);
  EXPECT_EQ(factory_.ops().get_factory_info(factory_.get(), nullptr), vst::kInvalidArgument);
  EXPECT_EQ(factory_.ops().count_classes(factory_.get()), 1);

  vst::PClassInfo info{};
  ASSERT_EQ(factory_.ops().get_class_info(factory_.get(), 0, &info), vst::kResultOk);
  expect_class_info(info);

  // The newer interface is reached by a query on the same factory, as a host does to learn whether
  // it is offered.
  const auto factory3 = query<vst::IPluginFactory3Vtbl>(factory_.get(), vst::kIPluginFactory3Iid);
  ASSERT_TRUE(factory3);
  vst::PClassInfo2 info2{};
  // The table of the third interface contains that of the second, so the older call is made
  // through the factory2 member on the same pointer.
  ASSERT_EQ(factory3.ops().factory2.get_class_info2(factory3.get(), 0, &info2), vst::kResultOk);
  expect_class_info(info2);
  vst::PClassInfoW info_w{};
  ASSERT_EQ(factory3.ops().get_class_info_unicode(factory3.get(), 0, &info_w), vst::kResultOk);
  expect_class_info(info_w);
  EXPECT_EQ(factory3.ops().set_host_context(factory3.get(), nullptr), vst::kResultOk);
}

TEST(ClassIdLayout, EachLayoutReadsBackAsTheSameWords) {
  constexpr std::array<std::uint32_t, 4> kWords = {0x5A3C9E17, 0x84B24F6D, 0xA1C7D3E9, 0x2F60B845};
  for (const bool com : {true, false}) {
    SCOPED_TRACE(com ? "COM" : "plain");
    const vst::Tuid& bytes = com ? kClassIdCom : kClassIdPlain;
    // Both directions are checked in both layouts on every platform: words to bytes here, bytes
    // back to words below. Otherwise a build would exercise just its own layout.
    EXPECT_EQ(vst::make_tuid(kWords[0], kWords[1], kWords[2], kWords[3], com), bytes);
    std::uint8_t raw[16];
    std::copy(bytes.begin(), bytes.end(), raw);
    EXPECT_EQ(vst::tuid_words(raw, com), kWords);
  }
}

TEST_F(FactoryTest, ClassInfoRefusesOtherIndexesAndLeavesTheOutputAlone) {
  const auto factory3 = query<vst::IPluginFactory3Vtbl>(factory_.get(), vst::kIPluginFactory3Iid);
  ASSERT_TRUE(factory3);
  // Only index 0 exists. 1 is the first past the end, and -1 would get through a check that looked
  // at the upper bound alone.
  for (const std::int32_t index : {1, -1, 2}) {
    SCOPED_TRACE(index);
    auto info = filled<vst::PClassInfo>();
    EXPECT_EQ(factory_.ops().get_class_info(factory_.get(), index, &info), vst::kInvalidArgument);
    EXPECT_TRUE(untouched(info));
    auto info2 = filled<vst::PClassInfo2>();
    EXPECT_EQ(factory3.ops().factory2.get_class_info2(factory3.get(), index, &info2), vst::kInvalidArgument);
    EXPECT_TRUE(untouched(info2));
    auto info_w = filled<vst::PClassInfoW>();
    EXPECT_EQ(factory3.ops().get_class_info_unicode(factory3.get(), index, &info_w), vst::kInvalidArgument);
    EXPECT_TRUE(untouched(info_w));
  }
  // Index 0 is valid, so these refusals can only come from the null output pointer.
  EXPECT_EQ(factory_.ops().get_class_info(factory_.get(), 0, nullptr), vst::kInvalidArgument);
  EXPECT_EQ(factory3.ops().factory2.get_class_info2(factory3.get(), 0, nullptr), vst::kInvalidArgument);
  EXPECT_EQ(factory3.ops().get_class_info_unicode(factory3.get(), 0, nullptr), vst::kInvalidArgument);
}

// Two kinds of refusal are told apart: a known class without the wanted interface answers
// kNoInterface, while an unknown class id or a null id answers kInvalidArgument. In both the
// output pointer must stay as it was.
TEST_F(FactoryTest, CreateInstanceServesOnlyTheClassAndItsInterfaces) {
  struct Case {
    const char* what;
    const vst::Tuid* class_id;
    const vst::Tuid* iid;
    vst::tresult answer;
  };
  const vst::Tuid wrong_last_byte = [] {
    vst::Tuid id = kClassId;
    // Flips the lowest bit of the last byte, 0x45 to 0x44. That byte is the same in both layouts,
    // so the near miss is the same on every platform; a comparison that stopped short of the end
    // would accept it.
    id[15] ^= 1;
    return id;
  }();
  const Case cases[] = {
      {"IPlugView", &kClassId, &vst::kIPlugViewIid, vst::kNoInterface},
      {"IConnectionPoint", &kClassId, &vst::kIConnectionPointIid, vst::kNoInterface},
      {"IPluginFactory", &kClassId, &vst::kIPluginFactoryIid, vst::kNoInterface},
      {"class id in the other platform's layout", &kClassIdOtherLayout, &vst::kIComponentIid, vst::kInvalidArgument},
      {"class id one bit off", &wrong_last_byte, &vst::kIComponentIid, vst::kInvalidArgument},
      {"an interface id as class id", &vst::kIComponentIid, &vst::kIComponentIid, vst::kInvalidArgument},
      {"null class id", nullptr, &vst::kIComponentIid, vst::kInvalidArgument},
      {"null interface id", &kClassId, nullptr, vst::kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* obj = kSentinel;
    const auto* cid = c.class_id != nullptr ? reinterpret_cast<const char*>(c.class_id->data()) : nullptr;
    const auto* iid = c.iid != nullptr ? reinterpret_cast<const char*>(c.iid->data()) : nullptr;
    EXPECT_EQ(factory_.ops().create_instance(factory_.get(), cid, iid, &obj), c.answer);
    EXPECT_EQ(obj, kSentinel);
  }
  // Both ids are good here, which leaves the null output pointer as the only reason to refuse.
  EXPECT_EQ(factory_.ops().create_instance(factory_.get(), reinterpret_cast<const char*>(kClassId.data()),
                                           reinterpret_cast<const char*>(vst::kIComponentIid.data()), nullptr),
            vst::kInvalidArgument);
}

TEST_F(FactoryTest, AnInstanceMadeForItsControllerWorksAndIsHeldOnce) {
  // Starts as an error so that the kResultOk checked below must have been stored by the call.
  vst::tresult answer = vst::kInternalError;
  const auto controller =
      create_instance<vst::IEditControllerVtbl>(factory_, kClassId, vst::kIEditControllerIid, &answer);
  ASSERT_EQ(answer, vst::kResultOk);
  ASSERT_TRUE(controller);
  // A count of 1 shows that creating the object and querying it for the interface left no extra
  // reference behind; one too many would keep the instance alive after its last holder let go.
  EXPECT_EQ(refcount(controller.get()), 1u);
  EXPECT_EQ(controller.ops().initialize(controller.get(), nullptr), vst::kResultOk);
  EXPECT_EQ(controller.ops().get_parameter_count(controller.get()), kParameterCount);
  // The component reached from the controller is the same instance, so the initialize made through
  // the controller serves both, and one terminate ends it.
  const auto component = query<vst::IComponentVtbl>(controller.get(), vst::kIComponentIid);
  ASSERT_TRUE(component);
  EXPECT_EQ(component.ops().get_bus_count(component.get(), vst::kAudio, vst::kOutput), 1);
  EXPECT_EQ(controller.ops().terminate(controller.get()), vst::kResultOk);
}

TEST_F(FactoryTest, EachGetPluginFactoryCallGivesAFactoryOfItsOwn) {
  FactoryRef second = module().factory();
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), factory_.get());
  EXPECT_EQ(refcount(factory_.get()), 1u);
  // Giving up the second factory must not disturb the first, which is still asked for its classes
  // below.
  second.reset();
  EXPECT_EQ(factory_.ops().count_classes(factory_.get()), 1);

  // FUnknown and all three factory interfaces are one object.
  for (const vst::Tuid* iid : {&vst::kFUnknownIid, &vst::kIPluginFactoryIid, &vst::kIPluginFactory2Iid,
                               &vst::kIPluginFactory3Iid}) {
    const auto as = query<vst::IPluginFactoryVtbl>(factory_.get(), *iid);
    ASSERT_TRUE(as);
    EXPECT_EQ(as.ops().count_classes(as.get()), 1);
    // One reference is the fixture's and one belongs to `as`. The latter is dropped at the end of
    // each pass, so the count is 2 every time and does not grow.
    EXPECT_EQ(refcount(factory_.get()), 2u);
  }
  void* obj = kSentinel;
  EXPECT_EQ(vst::unknown_of(factory_.get()).query_interface(factory_.get(), vst::kIComponentIid.data(), &obj),
            vst::kNoInterface);
  EXPECT_EQ(obj, kSentinel);
  // Back to the fixture's single reference: the refused query added none.
  EXPECT_EQ(refcount(factory_.get()), 1u);
}

// ---- instance interfaces ----

TEST_F(InstanceTest, QueryInterfaceReachesTheSevenInterfacesOfOneObject) {
  const std::uint32_t held = refcount(component_.get());  // the fixture's three references
  for (const vst::Tuid* iid : {&vst::kFUnknownIid, &vst::kIPluginBaseIid, &vst::kIComponentIid}) {
    void* obj = nullptr;
    ASSERT_EQ(vst::unknown_of(controller_.get()).query_interface(controller_.get(), iid->data(), &obj),
              vst::kResultOk);
    // COM identity: whichever interface is asked, FUnknown must lead to one and the same pointer.
    // IPluginBase shares that address as well, because IComponent extends it.
    EXPECT_EQ(obj, component_.get());
    EXPECT_EQ(refcount(component_.get()), held + 1);
    // The raw pointer carries the reference that the query added, and nothing else would release
    // it; leaving this out would upset the count in the next pass.
    vst::unknown_of(obj).release(obj);
  }
  // The component and the six interfaces queried below make up the seven entries.
  std::vector<void*> entries{component_.get()};
  for (const vst::Tuid* iid : {&vst::kIAudioProcessorIid, &vst::kIEditControllerIid,
                               &vst::kIProcessContextRequirementsIid, &vst::kIMidiMappingIid,
                               &vst::kINoteExpressionControllerIid, &vst::kINoteExpressionPhysicalUIMappingIid}) {
    const auto as = query<vst::FUnknownVtbl>(component_.get(), *iid);
    ASSERT_TRUE(as);
    entries.push_back(as.get());
    // Every entry leads back to the same object.
    const auto back = query<vst::IComponentVtbl>(as.get(), vst::kIComponentIid);
    EXPECT_EQ(back.get(), component_.get());
  }
  std::sort(entries.begin(), entries.end());
  // Once sorted, equal addresses lie side by side, so unique returns the end only if all seven
  // differ. Each interface therefore has an entry of its own although they belong to one object.
  EXPECT_EQ(std::unique(entries.begin(), entries.end()), entries.end());
  EXPECT_EQ(refcount(component_.get()), held);

  // Queries are made from the processor this time, so a refusal does not hinge on which entry was
  // asked. It must leave both the pointer and the count alone.
  for (const vst::Tuid* iid : {&vst::kIConnectionPointIid, &vst::kIPlugViewIid, &vst::kIPluginFactoryIid,
                               &vst::kIHostApplicationIid}) {
    void* obj = kSentinel;
    EXPECT_EQ(vst::unknown_of(processor_.get()).query_interface(processor_.get(), iid->data(), &obj),
              vst::kNoInterface);
    EXPECT_EQ(obj, kSentinel);
    EXPECT_EQ(refcount(component_.get()), held);
  }
}

TEST_F(InstanceTest, BusesAreOneStereoOutputAndOneEventInput) {
  const auto& c = component_;
  EXPECT_EQ(c.ops().get_bus_count(c.get(), vst::kAudio, vst::kInput), 0);
  EXPECT_EQ(c.ops().get_bus_count(c.get(), vst::kAudio, vst::kOutput), 1);
  EXPECT_EQ(c.ops().get_bus_count(c.get(), vst::kEvent, vst::kInput), 1);
  EXPECT_EQ(c.ops().get_bus_count(c.get(), vst::kEvent, vst::kOutput), 0);
  // A media type that is neither audio nor event has no buses; the answer is 0 and not an error.
  EXPECT_EQ(c.ops().get_bus_count(c.get(), 2, vst::kOutput), 0);

  struct Bus {
    std::int32_t type;
    const char16_t* name;
    std::int32_t channels;
    std::int32_t dir;
  };
  for (const Bus& b : {Bus{vst::kAudio, u"Output", 2, vst::kOutput}, Bus{vst::kEvent, u"MIDI In", 1, vst::kInput}}) {
    // Starting from the pattern proves that the call sets each field compared below, where a
    // zeroed record could hide one left unset.
    vst::BusInfo info = filled<vst::BusInfo>();
    ASSERT_EQ(c.ops().get_bus_info(c.get(), b.type, b.dir, 0, &info), vst::kResultOk);
    EXPECT_EQ(info.media_type, b.type);
    EXPECT_EQ(info.direction, b.dir);
    EXPECT_EQ(info.channel_count, b.channels);
    EXPECT_EQ(u16(info.name), b.name);
    EXPECT_EQ(info.bus_type, vst::kMain);
    EXPECT_EQ(info.flags, 1u);
  }

  struct Refused {
    std::int32_t type, dir, index;
  };
  // The refused cases are, in order: a direction without a bus for each media type, the index
  // after the only bus for each type, a negative index and an unknown media type.
  for (const Refused& r : {Refused{vst::kAudio, vst::kInput, 0}, Refused{vst::kEvent, vst::kOutput, 0},
                           Refused{vst::kAudio, vst::kOutput, 1}, Refused{vst::kEvent, vst::kInput, 1},
                           Refused{vst::kAudio, vst::kOutput, -1}, Refused{2, vst::kOutput, 0}}) {
    SCOPED_TRACE(::testing::Message() << r.type << "/" << r.dir << "/" << r.index);
    vst::BusInfo info = filled<vst::BusInfo>();
    EXPECT_EQ(c.ops().get_bus_info(c.get(), r.type, r.dir, r.index, &info), vst::kInvalidArgument);
    EXPECT_TRUE(untouched(info));
  }
  EXPECT_EQ(c.ops().get_bus_info(c.get(), vst::kAudio, vst::kOutput, 0, nullptr), vst::kInvalidArgument);
}

// A refused proposal answers kResultFalse, even when the outputs pointer is null. The counts must
// be looked at along with the pointers: \"no outputs\" passes a valid array with a count of 0,
// \"null outputs\" a count of 1 with no array behind it.
TEST_F(InstanceTest, OnlyNoInputsAndOneStereoOutputIsAnAcceptedArrangement) {
  vst::SpeakerArrangement stereo[2] = {vst::kStereo, vst::kStereo};
  vst::SpeakerArrangement mono[1] = {1};
  struct Case {
    const char* what;
    vst::SpeakerArrangement* inputs;
    std::int32_t num_ins;
    vst::SpeakerArrangement* outputs;
    std::int32_t num_outs;
    vst::tresult answer;
  };
  const Case cases[] = {
      {"one stereo output", nullptr, 0, stereo, 1, vst::kResultOk},
      {"a stereo input too", stereo, 1, stereo, 1, vst::kResultFalse},
      {"two outputs", nullptr, 0, stereo, 2, vst::kResultFalse},
      {"one mono output", nullptr, 0, mono, 1, vst::kResultFalse},
      {"no outputs", nullptr, 0, stereo, 0, vst::kResultFalse},
      {"null outputs", nullptr, 0, nullptr, 1, vst::kResultFalse},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(processor_.ops().set_bus_arrangements(processor_.get(), k.inputs, k.num_ins, k.outputs, k.num_outs),
              k.answer)
        << k.what;
  }

  vst::SpeakerArrangement arrangement = 0;
  // Asked after the refused proposals, so this also shows that none of them changed the
  // arrangement in force.
  EXPECT_EQ(processor_.ops().get_bus_arrangement(processor_.get(), vst::kOutput, 0, &arrangement), vst::kResultOk);
  EXPECT_EQ(arrangement, vst::kStereo);
  for (const auto& [dir, index] : {std::pair{vst::kInput, 0}, std::pair{vst::kInput, 1}, std::pair{vst::kOutput, 1}}) {
    // An arbitrary marker, set again before each call, to show that a refusal does not write to
    // the output.
    arrangement = 77;
    EXPECT_EQ(processor_.ops().get_bus_arrangement(processor_.get(), dir, index, &arrangement), vst::kInvalidArgument);
    EXPECT_EQ(arrangement, 77u);
  }
  EXPECT_EQ(processor_.ops().get_bus_arrangement(processor_.get(), vst::kOutput, 0, nullptr), vst::kInvalidArgument);
}

TEST_F(InstanceTest, FixedAnswersOfTheSmallQueries) {
  EXPECT_EQ(processor_.ops().can_process_sample_size(processor_.get(), vst::kSample32), vst::kResultOk);
  EXPECT_EQ(processor_.ops().can_process_sample_size(processor_.get(), vst::kSample64), vst::kResultFalse);
  EXPECT_EQ(processor_.ops().get_latency_samples(processor_.get()), 0u);
  EXPECT_EQ(processor_.ops().get_tail_samples(processor_.get()), 0u);

  vst::RoutingInfo in{}, out{};
  EXPECT_EQ(component_.ops().get_routing_info(component_.get(), &in, &out), vst::kNotImplemented);
  std::array<std::uint8_t, 16> controller_class{};
  EXPECT_EQ(component_.ops().get_controller_class_id(component_.get(), controller_class.data()), vst::kResultFalse);

  const auto context = query<vst::IProcessContextRequirementsVtbl>(component_.get(),
                                                                    vst::kIProcessContextRequirementsIid);
  ASSERT_TRUE(context);
  EXPECT_EQ(context.ops().get_process_context_requirements(context.get()), 68u);

  const auto midi = query<vst::IMidiMappingVtbl>(component_.get(), vst::kIMidiMappingIid);
  ASSERT_TRUE(midi);
  // A marker again: no controller is mapped to a parameter, so the id must come back unchanged
  // along with kResultFalse.
  vst::ParamID assigned = 4242;
  EXPECT_EQ(midi.ops().get_midi_controller_assignment(midi.get(), 0, 0, 7, &assigned), vst::kResultFalse);
  EXPECT_EQ(assigned, 4242u);

  const auto expression = query<vst::INoteExpressionControllerVtbl>(component_.get(),
                                                                    vst::kINoteExpressionControllerIid);
  ASSERT_TRUE(expression);
  EXPECT_EQ(expression.ops().get_note_expression_count(expression.get(), 0, 0), 0);
  EXPECT_EQ(expression.ops().get_note_expression_count(expression.get(), 0, 15), 0);
  const auto physical = query<vst::INoteExpressionPhysicalUIMappingVtbl>(
      component_.get(), vst::kINoteExpressionPhysicalUIMappingIid);
  ASSERT_TRUE(physical);
  EXPECT_EQ(physical.ops().get_physical_ui_mapping(physical.get(), 0, 0, nullptr), vst::kInvalidArgument);

  // The component's state is the only state: the controller's writes nothing.
  MemoryStream stream;
  // Success with nothing written: the answer alone would not show it, hence the count of write
  // calls.
  EXPECT_EQ(controller_.ops().get_state(controller_.get(), stream.get()), vst::kResultOk);
  EXPECT_EQ(stream.write_calls(), 0);
}

// ---- lifecycle ----

TEST_F(InstanceTest, InitializeAndTerminateAcceptAnyContextAndGiveReferencesBack) {
  // A host may pass no context at all, and initialize must not depend on one.
  EXPECT_EQ(component_.ops().initialize(component_.get(), nullptr), vst::kResultOk);
  EXPECT_EQ(component_.ops().terminate(component_.get()), vst::kResultOk);

  HostApplication app(u"Test Host");
  ComponentHandler handler;
  EXPECT_EQ(component_.ops().initialize(component_.get(), app.get()), vst::kResultOk);
  EXPECT_EQ(app.refs_held(), 0u) << "the host application is asked for its name, not kept";
  EXPECT_EQ(controller_.ops().set_component_handler(controller_.get(), handler.get()), vst::kResultOk);
  // Unlike the host application, the handler is kept, with exactly one reference, until terminate
  // or a new handler takes its place.
  EXPECT_EQ(handler.refs_held(), 1u);
  EXPECT_EQ(component_.ops().terminate(component_.get()), vst::kResultOk);
  EXPECT_EQ(handler.refs_held(), 0u);
  // Terminating a second time in a row is accepted, and by then there is no handler left to
  // release.
  EXPECT_EQ(component_.ops().terminate(component_.get()), vst::kResultOk);

  // Without terminate, the last release gives the handler back.
  ASSERT_EQ(controller_.ops().set_component_handler(controller_.get(), handler.get()), vst::kResultOk);
  ComponentHandler replacement;
  // Setting a new handler must release the old one. Otherwise a host that swaps handlers would
  // leak one each time.
  ASSERT_EQ(controller_.ops().set_component_handler(controller_.get(), replacement.get()), vst::kResultOk);
  EXPECT_EQ(handler.refs_held(), 0u);
  EXPECT_EQ(replacement.refs_held(), 1u);
  // All three references hold one object, so it lives until the last of them is reset. Only then
  // can the handler's reference be expected back, which makes this order of checks necessary.
  component_.reset();
  processor_.reset();
  controller_.reset();
  EXPECT_EQ(replacement.refs_held(), 0u);
  EXPECT_TRUE(handler.edits().empty());
}

// One stereo 32-bit output block, filled with a pattern the plug-in must
// overwrite.
struct StereoBlock {
  static constexpr std::int32_t kFrames = 64;

  // Inputs, events and parameter changes are not set, so they keep the zeros that `data{}` gives
  // them.
  StereoBlock() {
    data.symbolic_sample_size = vst::kSample32;
    data.num_samples = kFrames;
    data.num_outputs = 1;
    data.outputs = &output;
  }
  // The buffers are linked by pointers into this very object. A copy would still point at the
  // members of the one it was made from.
  StereoBlock(const StereoBlock&) = delete;
  StereoBlock& operator=(const StereoBlock&) = delete;

  vst::tresult process(const ProcessorRef& processor) {
    // Refilled before every call with values that are neither zero nor equal, so silence after
    // process must have been written by the plug-in, and to both channels.
    std::fill(left.begin(), left.end(), 1.0f);
    std::fill(right.begin(), right.end(), -1.0f);
    return processor.ops().process(processor.get(), &data);
  }
  bool silent() const {
    // Negative zero compares equal to zero and counts as silence.
    auto zero = [](float v) { return v == 0.0f; };
    return std::all_of(left.begin(), left.end(), zero) && std::all_of(right.begin(), right.end(), zero);
  }
  bool finite() const {
    auto ok = [](float v) { return std::isfinite(v); };
    return std::all_of(left.begin(), left.end(), ok) && std::all_of(right.begin(), right.end(), ok);
  }

  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  // Members are initialised in the order of declaration: this takes addresses from left and right,
  // and output takes channels, so they must stay below what they refer to. The vectors must not be
  // resized either, or these pointers would dangle.
  void* channels[2] = {left.data(), right.data()};
  vst::AudioBusBuffers output{2, 0, channels};
  vst::ProcessData data{};
};

TEST_F(InstanceTest, BlocksBeforeSetupProcessingAreSilentAndSetupMayBeRepeated) {
  StereoBlock block;
  EXPECT_EQ(component_.ops().set_active(component_.get(), 0), vst::kResultOk);
  // No setup has been made yet, so the plug-in knows neither a rate nor a block size. It must
  // still overwrite the buffers and report success.
  ASSERT_EQ(block.process(processor_), vst::kResultOk);
  EXPECT_TRUE(block.silent());

  vst::ProcessSetup setup{0, vst::kSample32, StereoBlock::kFrames, 48000.0};
  EXPECT_EQ(processor_.ops().setup_processing(processor_.get(), &setup), vst::kResultOk);
  // A null setup is accepted, and the instance must still process after it.
  EXPECT_EQ(processor_.ops().setup_processing(processor_.get(), nullptr), vst::kResultOk);
  EXPECT_EQ(component_.ops().set_active(component_.get(), 1), vst::kResultOk);
  EXPECT_EQ(block.process(processor_), vst::kResultOk);
  // Only finiteness is asked for: the test does not fix what the instrument puts out once it is
  // set up and active.
  EXPECT_TRUE(block.finite());
  EXPECT_EQ(component_.ops().set_active(component_.get(), 0), vst::kResultOk);
}

TEST_F(InstanceTest, NormalizedToPlainClampsItsInput) {
  const auto& c = controller_;
  const auto to_plain = [&c](vst::ParamID id, double value) {
    return c.ops().normalized_param_to_plain(c.get(), id, value);
  };
  for (const vst::ParamID id : {16u, 101u, 123u}) {
    SCOPED_TRACE(id);
    // The ends must differ first; for a parameter with a constant plain value the clamping checks
    // below would prove nothing.
    EXPECT_LT(to_plain(id, 0.0), to_plain(id, 1.0));
    // NaN needs a rule of its own, since comparisons against bounds are false for it; it is read
    // as 0.
    EXPECT_EQ(to_plain(id, std::nan("")), to_plain(id, 0.0));
    EXPECT_EQ(to_plain(id, -1.0), to_plain(id, 0.0));
    EXPECT_EQ(to_plain(id, 2.0), to_plain(id, 1.0));
  }
  // The count is the first id past the end, and an unknown id yields 0.0.
  EXPECT_EQ(to_plain(kParameterCount, 0.5), 0.0);
}

// ---- saved state ----

class StateTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    if (HasFatalFailure()) return;
    const auto age = find_param(u"Age");
    ASSERT_TRUE(age.has_value());
    id_ = age->id;
    default_ = param(id_);
    // Always at least 0.25 away from the default: a default of 0.2 gives 0.75, one of 0.5 gives
    // 0.25. Restoring the state can thus be told from resetting it, and both values are exact in
    // binary floating point.
    value_ = default_ < 0.5 ? 0.75 : 0.25;
    ASSERT_EQ(controller_.ops().set_param_normalized(controller_.get(), id_, value_), vst::kResultOk);
    ASSERT_DOUBLE_EQ(param(id_), value_);
  }

  ComponentRef fresh_instance() {
    // Comes from the same factory but is a separate object, which has not seen the value set in
    // SetUp.
    return create_instance<vst::IComponentVtbl>(factory_, kClassId, vst::kIComponentIid);
  }
  double param_of(const ComponentRef& component) {
    const auto controller = query<vst::IEditControllerVtbl>(component.get(), vst::kIEditControllerIid);
    return controller.ops().get_param_normalized(controller.get(), id_);
  }

  vst::ParamID id_ = 0;
  double default_ = 0.0;
  double value_ = 0.0;
};

TEST_F(StateTest, AFreshInstanceRestoresTheSavedParameter) {
  const std::string bytes = saved_state(component_);
  ASSERT_FALSE(bytes.empty());
  const ComponentRef fresh = fresh_instance();
  ASSERT_TRUE(fresh);
  // Without this check the restore below could pass merely because instances shared their
  // parameters.
  ASSERT_DOUBLE_EQ(param_of(fresh), default_);
  MemoryStream stream(bytes);
  EXPECT_EQ(set_state(fresh, stream), vst::kResultOk);
  EXPECT_DOUBLE_EQ(param_of(fresh), value_);
}

TEST_F(StateTest, StreamsHandingOutSmallPiecesCarryTheWholeState) {
  const std::string whole = saved_state(component_);
  MemoryStream small_writes({}, {.max_write = 10});
  ASSERT_EQ(component_.ops().get_state(component_.get(), small_writes.get()), vst::kResultOk);
  EXPECT_EQ(small_writes.bytes(), whole);
  // A lower bound for the calls, showing that the data really went out in pieces. Integer division
  // rounds down: 1234 bytes at up to 10 a call need 124 calls, and at least 123 are asked for. The
  // read count below works the same way.
  EXPECT_GE(small_writes.write_calls(), static_cast<int>(whole.size() / 10));

  const ComponentRef fresh = fresh_instance();
  MemoryStream small_reads(whole, {.max_read = 100});
  EXPECT_EQ(set_state(fresh, small_reads), vst::kResultOk);
  EXPECT_GE(small_reads.read_calls(), static_cast<int>(whole.size() / 100));
  EXPECT_DOUBLE_EQ(param_of(fresh), value_);
}

TEST_F(StateTest, NullAndEmptyStreams) {
  // The two null cases answer differently: restoring from no stream is an invalid argument, saving
  // to none just reports kResultFalse.
  EXPECT_EQ(component_.ops().set_state(component_.get(), nullptr), vst::kInvalidArgument);
  EXPECT_EQ(component_.ops().get_state(component_.get(), nullptr), vst::kResultFalse);
  MemoryStream empty;
  // An empty stream is accepted and changes nothing; in particular it does not put the parameters
  // back to their defaults, as the value checked next shows.
  EXPECT_EQ(set_state(component_, empty), vst::kResultOk);
  EXPECT_DOUBLE_EQ(param(id_), value_);
}

TEST_F(StateTest, RefusedStreamsLeaveTheStateAsItWas) {
  const std::string saved = saved_state(component_);
  struct Case {
    const char* what;
    std::string bytes;
    StreamOptions options;
  };
  // The cases fail at different stages: reading, the size bound of 1048576 bytes, and parsing. The
  // last one starts like a real state, so it would reveal one that was applied while still being
  // read.
  const Case cases[] = {
      {"first read fails", saved, {.fail_first_read = true}},
      {"one byte over the bound", std::string(1048577, ' '), {}},
      {"not a saved state", "not a saved state", {}},
      {"a saved state cut short", saved.substr(0, saved.size() / 2), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream stream(c.bytes, c.options);
    EXPECT_EQ(set_state(component_, stream), vst::kResultFalse);
    // Checked after every case on the same instance, so each refusal is known to have left the
    // value for the next.
    EXPECT_DOUBLE_EQ(param(id_), value_);
  }
  // The log must name both the size met and the bound, 1048577 and 1048576, so that the refusal
  // can be understood from it.
  EXPECT_TRUE(testing::host_log_has_line({"vst3 setState rejected", "1048577", "1048576"}));
}

TEST_F(StateTest, TheReadBoundLetsExactly1048576BytesThrough) {
  // A saved state padded with white space to the bound is whole and
  // readable; one byte more is refused for its size.
  std::string padded = saved_state(component_);
  // Relies on the saved state being shorter than the bound; a longer one would be cut here and not
  // padded.
  padded.resize(1048576, ' ');
  const ComponentRef fresh = fresh_instance();
  MemoryStream at_bound(padded);
  EXPECT_EQ(set_state(fresh, at_bound), vst::kResultOk);
  EXPECT_DOUBLE_EQ(param_of(fresh), value_);

  padded.push_back(' ');
  // A new instance, still at its default, so that a wrongly accepted stream would show as a
  // changed value.
  const ComponentRef other = fresh_instance();
  MemoryStream over(padded);
  EXPECT_EQ(set_state(other, over), vst::kResultFalse);
  EXPECT_DOUBLE_EQ(param_of(other), default_);
}

// ---- parameters ----

// The bundle carries the editor's files sealed under this build's key: the
// first instance of the process opens the pack and counts its entries.
TEST_F(InstanceTest, TheBundlesSealedUiPackOpensWithItsAssets) {
  const auto line = testing::host_log_line({"sealed UI pack opened"});
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("ui.pak"), std::string::npos) << *line;
  EXPECT_NE(line->find("seal=\"TRKSEAL:"), std::string::npos) << *line;
  const auto at = line->find("assets=");
  ASSERT_NE(at, std::string::npos) << *line;
  // Skips the seven characters of `assets=`; stoul then reads digits up to the first other
  // character.
  EXPECT_GE(std::stoul(line->substr(at + 7)), 1u) << *line;
}

// The pack carries the factory presets: an instance reads them while it is
// made, and says nothing about them when they are sound. Its initialise
// line, named by the host, comes after anything the making logged.
TEST_F(InstanceTest, TheBundlesPresetsLoadWithoutAWordInTheLog) {
  HostApplication app(u"Presets Check");
  ASSERT_EQ(component_.ops().initialize(component_.get(), app.get()), vst::kResultOk);
  // Also guards the next check: finding this line proves that the log is being read, whereas an
  // empty log would have no mention of presets.json either.
  ASSERT_TRUE(testing::host_log_has_line({"vst3 component initialised", "Presets Check"}));
  EXPECT_EQ(testing::host_log_lines_with("presets.json"), std::vector<std::string>{});
  EXPECT_EQ(component_.ops().terminate(component_.get()), vst::kResultOk);
}

TEST_F(InstanceTest, ParameterTableIsNumberedByIndex) {
  ASSERT_EQ(controller_.ops().get_parameter_count(controller_.get()), kParameterCount);
  for (std::int32_t i = 0; i < kParameterCount; ++i) {
    vst::ParameterInfo info{};
    ASSERT_EQ(controller_.ops().get_parameter_info(controller_.get(), i, &info), vst::kResultOk) << i;
    // Ids equal indexes, which is why other tests may pass plain numbers such as 16 or 123 as
    // parameter ids. The defaults must lie in the normalised range, ends included.
    EXPECT_EQ(info.id, static_cast<vst::ParamID>(i));
    EXPECT_FALSE(u16(info.title).empty()) << i;
    EXPECT_GE(info.default_normalized_value, 0.0) << i;
    EXPECT_LE(info.default_normalized_value, 1.0) << i;
  }
  for (const std::int32_t index : {kParameterCount, -1}) {
    auto info = filled<vst::ParameterInfo>();
    EXPECT_EQ(controller_.ops().get_parameter_info(controller_.get(), index, &info), vst::kInvalidArgument);
    EXPECT_TRUE(untouched(info));
  }
  vst::ParameterInfo midi{}, age{};
  // Two rows pinned by position: an insertion or a swap earlier in the table would keep ids equal
  // to indexes and pass the loop, but move these titles.
  ASSERT_EQ(controller_.ops().get_parameter_info(controller_.get(), 119, &midi), vst::kResultOk);
  EXPECT_EQ(u16(midi.short_title), u"MIDI");
  ASSERT_EQ(controller_.ops().get_parameter_info(controller_.get(), 123, &age), vst::kResultOk);
  EXPECT_EQ(u16(age.short_title), u"Age");
}

TEST_F(InstanceTest, DefaultValuesReadAsText) {
  struct Case {
    const char16_t* title;
    const char16_t* text;
  };
  for (const Case& c : {Case{u"manual Part A Cutoff", u"2.4 kHz"}, Case{u"manual Part A Filter ENV Attack", u"10 ms"},
                        Case{u"manual Spring Drive", u"+6 dB"}}) {
    SCOPED_TRACE(common::utf16_to_utf8(c.title));
    const auto info = find_param(c.title);
    ASSERT_TRUE(info.has_value());
    // 128 UTF-16 units is the size of VST3's String128, the buffer a host passes for this call.
    // Zero-filled, it reads as empty text if nothing is written.
    char16_t text[128] = {};
    // The default comes from the table row itself, so this checks the default and the formatting
    // of its plain value together.
    ASSERT_EQ(controller_.ops().get_param_string_by_value(controller_.get(), info->id, info->default_normalized_value,
                                                          text),
              vst::kResultOk);
    EXPECT_EQ(u16(text), c.text);
  }
}

// ---- other exports ----

TEST_F(FactoryTest, EveryEntryPointIsExported) {
  // These names are required on every platform, even the entry points that belong to another
  // system's way of loading.
  for (const char* name : {"GetPluginFactory", "InitDll", "ExitDll", "bundleEntry", "bundleExit",
                           "trelk_plugin_vrel_port", "trelk_pick_open", "trelk_pick_save",
                           "TRELK_WIRE_SESSION_0_1_0"}) {
    EXPECT_NE(module().symbol(name), nullptr) << name;
  }
#if !defined(_WIN32)
  // Linux hosts refuse a module without these two.
  EXPECT_NE(module().symbol("ModuleEntry"), nullptr);
  EXPECT_NE(module().symbol("ModuleExit"), nullptr);
#endif
  // Hosts call these in any order, and more than once.
  using Enter = bool (*)(void*);
  using Call = bool (*)();
  // The module has already been entered by the loader, so these are additional calls, two entries
  // followed by two exits. The factory held since before them must go on working, as the last
  // check shows.
  EXPECT_TRUE(reinterpret_cast<Call>(module().symbol("InitDll"))());
  EXPECT_TRUE(reinterpret_cast<Enter>(module().symbol("bundleEntry"))(nullptr));
  EXPECT_TRUE(reinterpret_cast<Call>(module().symbol("bundleExit"))());
  EXPECT_TRUE(reinterpret_cast<Call>(module().symbol("ExitDll"))());
  EXPECT_EQ(factory_.ops().count_classes(factory_.get()), 1);
}

TEST_F(FactoryTest, ThePortExportGivesTheRunningSocketsPort) {
  using Port = std::uint32_t (*)();
  const auto port = reinterpret_cast<Port>(module().symbol("trelk_plugin_vrel_port"));
  ASSERT_NE(port, nullptr);
  // The first call starts the process's one socket; later calls find it.
  const std::uint32_t first = port();
  // Zero would not be a usable port, and the function returns 32 bits, so the upper end is checked
  // as well.
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, 65535u);
  EXPECT_EQ(port(), first);
}

// What the pickers' callback was called with, from whichever thread.
struct PickAnswers {
  // Guards the fields below, since the callback may arrive on another thread than the one waiting.
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool null_array = false;
  std::size_t count = 0;

  static void record(void* context, const char* const* paths, std::size_t count) {
    auto* answers = static_cast<PickAnswers*>(context);
    const std::lock_guard lock(answers->mutex);
    ++answers->calls;
    // Only whether the array was null and how long it was is kept; the paths themselves are not
    // touched after the callback returns.
    answers->null_array = paths == nullptr;
    answers->count = count;
    // Notified with the lock still held: settle cannot return, and its caller cannot destroy this
    // object, before the notification is done.
    answers->changed.notify_all();
  }

  // The number of calls once the first has come (or the wait is over), and
  // a little later, when a second would have come.
  int settle() {
    // Waiting releases the lock so that record can get in. The first wait ends with the first
    // answer or after 30 s, the second lasts its full 300 ms unless another answer comes. The
    // result is therefore 1 when all is well, 0 when no answer came and 2 or more for repeated
    // ones.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [this] { return calls > 0; });
    changed.wait_for(lock, std::chrono::milliseconds(300), [this] { return calls > 1; });
    return calls;
  }
};

TEST_F(FactoryTest, ThePickerExportsAnswerEachRequestExactlyOnce) {
  using PickCallback = void (*)(void*, const char* const*, std::size_t);
  using PickOpen = void (*)(const char*, bool, bool, PickCallback, void*);
  using PickSave = void (*)(const char*, const char*, PickCallback, void*);
  const auto pick_open = reinterpret_cast<PickOpen>(module().symbol("trelk_pick_open"));
  const auto pick_save = reinterpret_cast<PickSave>(module().symbol("trelk_pick_save"));
  ASSERT_NE(pick_open, nullptr);
  ASSERT_NE(pick_save, nullptr);
  // No one is there to choose: whatever the system makes of the dialog
  // (none on Linux, none without a display), each request gets one answer,
  // and a cancel comes as a null array and 0.
  PickAnswers opened;
  pick_open(nullptr, true, false, PickAnswers::record, &opened);
  EXPECT_EQ(opened.settle(), 1);
  PickAnswers saved;
  pick_save(nullptr, "..WAV", PickAnswers::record, &saved);
  EXPECT_EQ(saved.settle(), 1);
  for (const PickAnswers* answers : {&opened, &saved}) {
    // Null array and zero count must go together: a count without an array, or an empty array
    // passed as an answer, fails here.
    EXPECT_EQ(answers->null_array, answers->count == 0);
  }
#if !defined(_WIN32)
  EXPECT_TRUE(opened.null_array);
  EXPECT_TRUE(testing::host_log_has_line({"pickdlg-v1 save: no dialog (0x00000000): answering as a cancel"}));
#endif
}

TEST_F(FactoryTest, InstancesLeaveTheWireSessionRecordUntouched) {
  // The record the module exports: a lock word and its tables, 64 bytes.
  constexpr std::size_t kRecordBytes = 64;
  // This export is data and not a function, so its address is read directly as bytes.
  const auto* record = static_cast<const std::uint8_t*>(module().symbol("TRELK_WIRE_SESSION_0_1_0"));
  ASSERT_NE(record, nullptr);
  for (int i = 0; i < 3; ++i) {
    const auto component = create_instance<vst::IComponentVtbl>(factory_, kClassId, vst::kIComponentIid);
    ASSERT_TRUE(component);
    // Each pass takes an instance through set-up, one processed block and terminate, so the record
    // is checked after real use and not merely after creation.
    component.ops().initialize(component.get(), nullptr);
    const auto processor = query<vst::IAudioProcessorVtbl>(component.get(), vst::kIAudioProcessorIid);
    vst::ProcessSetup setup{0, vst::kSample32, 64, 44100.0};
    processor.ops().setup_processing(processor.get(), &setup);
    StereoBlock block;
    EXPECT_EQ(block.process(processor), vst::kResultOk);
    component.ops().terminate(component.get());
  }
  // Looked at after all three lives, when a lock left held or a table entry left behind would show
  // as a byte other than zero.
  EXPECT_TRUE(std::all_of(record, record + kRecordBytes, [](std::uint8_t b) { return b == 0; }));
}

// No product of this build installs the state-extension hook, so every
// instance of the module is served by the general dispatcher, which knows no
// streams.
TEST_F(InstanceTest, EveryInstanceIsAnsweredByTheGeneralDispatcher) {
  ASSERT_EQ(component_.ops().initialize(component_.get(), nullptr), vst::kResultOk);
  // Talks to the module over its own socket, as an editor would, because the dispatcher cannot be
  // reached through the VST3 interfaces.
  testing::SocketEditor editor;
  ASSERT_TRUE(editor.connect(module()));
  const auto listed = editor.call("plugin.instances", nlohmann::json::object());
  ASSERT_TRUE(listed.contains("result")) << listed.dump();
  const auto& instances = listed["result"]["instances"];
  // With an empty list the loop below would check nothing and the test would pass without meaning.
  ASSERT_FALSE(instances.empty()) << listed.dump();
  for (const auto& entry : instances) {
    const auto reply = editor.call("plugin.stream-open", {{"instance", entry["instance"]}, {"stream", "cpu"}});
    // The whole error object is compared, code and message, so a stream refused for some other
    // reason, such as an unknown instance, does not count.
    EXPECT_EQ(reply["error"], (nlohmann::json{{"code", -32005}, {"message", "unknown method: plugin.stream-open"}}))
        << reply.dump();
  }
  EXPECT_EQ(component_.ops().terminate(component_.get()), vst::kResultOk);
}

}  // namespace
}  // namespace vst3host
