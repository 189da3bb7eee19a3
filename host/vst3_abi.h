/*
 * Fixes the memory layout and call order where the plug-in and its host meet, so that each can use
 * objects the other built. A table that extends another nests it as its first member, which puts
 * the FUnknown slots in front and lets unknown_of read them from any interface pointer. One
 * platform flag picks both the result codes' values and the byte order of the ids that make_tuid
 * builds. The order and width of fields and slots are the contract: a member moved or inserted
 * makes the other side read or call the wrong one.
 */
#pragma once
// Our declarations of the VST3 binary interface: result codes, 16-byte
// interface ids, the structures the plug-in reads and fills, and every
// interface as a table of operations in the standard's slot order.
//
// An interface pointer is the address of a word that holds the address of
// the interface's table; each operation takes that pointer as its first
// argument. Structures use natural alignment, which is what the standard's
// packing to 16 gives on 64-bit platforms. Text fields are 16-bit units on
// every platform.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vst {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;
using String128 = char16_t[128];

// ---- result codes ----
// Code compares against these names only: their values differ by platform.
inline constexpr bool kCom = platform::kComBinaryInterface;
inline constexpr tresult kResultOk = 0;
// The same value as kResultOk, so a yes and a plain success cannot be told apart. Test for
// equality and not for the sign: kResultFalse is 1, and on the plain layout most failures are
// positive too.
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
// The cast wraps the unsigned word into the signed result type: 0x80004002 becomes -2147467262.
inline constexpr tresult kNoInterface = kCom ? static_cast<tresult>(0x80004002u) : -1;
inline constexpr tresult kInvalidArgument = kCom ? static_cast<tresult>(0x80070057u) : 2;
inline constexpr tresult kNotImplemented = kCom ? static_cast<tresult>(0x80004001u) : 3;
inline constexpr tresult kInternalError = kCom ? static_cast<tresult>(0x80004005u) : 4;
inline constexpr tresult kNotInitialized = kCom ? static_cast<tresult>(0x8000FFFFu) : 5;
inline constexpr tresult kOutOfMemory = kCom ? static_cast<tresult>(0x8007000Eu) : 6;

// ---- ids ----
using Tuid = std::array<std::uint8_t, 16>;

// The 16 bytes of an id given as four 32-bit words. The COM layout puts the
// first word and the two halves of the second little-endian; the plain
// layout writes all four big-endian.
constexpr Tuid make_tuid(std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4,
                         bool com = kCom) {
  // With w1 = 0x22888DDB and w2 = 0x156E45AE the COM layout starts DB 8D 88 22 6E 15 AE 45, the
  // plain one 22 88 8D DB 15 6E 45 AE. An id built for the wrong layout matches nothing the host
  // asks for.
  Tuid id{};
  auto big = [&id](std::size_t at, std::uint32_t w) {
    for (std::size_t i = 0; i < 4; ++i) id[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
  };
  if (com) {
    for (std::size_t i = 0; i < 4; ++i) id[i] = static_cast<std::uint8_t>(w1 >> (8 * i));
    const std::uint32_t high = w2 >> 16;
    const std::uint32_t low = w2 & 0xFFFFu;
    id[4] = static_cast<std::uint8_t>(high);
    id[5] = static_cast<std::uint8_t>(high >> 8);
    id[6] = static_cast<std::uint8_t>(low);
    id[7] = static_cast<std::uint8_t>(low >> 8);
  } else {
    big(0, w1);
    big(4, w2);
  }
  // The last eight bytes are the same in both layouts.
  big(8, w3);
  big(12, w4);
  return id;
}

// The four words of the 16 bytes of an id, read back in the given layout:
// the inverse of make_tuid, and what a host shows as the id's text.
constexpr std::array<std::uint32_t, 4> tuid_words(const std::uint8_t (&id)[16], bool com = kCom) {
  // Takes a C array such as PClassInfo::cid; the reference to an array of 16 keeps a bare pointer
  // or a shorter array from compiling.
  auto big = [&id](std::size_t at) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | id[at + i];
    return w;
  };
  std::uint32_t w1 = big(0);
  std::uint32_t w2 = big(4);
  if (com) {
    w1 = 0;
    // Each byte is widened before the shift: as a plain int, a byte of 0x80 or more moved up by 24
    // would run into the sign bit.
    for (std::size_t i = 0; i < 4; ++i) w1 |= static_cast<std::uint32_t>(id[i]) << (8 * i);
    // Undoes the swap inside each half: the bytes 6E 15 give 0x156E again, and AE 45 give 0x45AE.
    const std::uint32_t high = id[4] | (static_cast<std::uint32_t>(id[5]) << 8);
    const std::uint32_t low = id[6] | (static_cast<std::uint32_t>(id[7]) << 8);
    w2 = (high << 16) | low;
  }
  return {w1, w2, big(8), big(12)};
}

// Compares the 16 bytes at `id` (which may be unaligned) with a known id.
bool same_tuid(const void* id, const Tuid& known);

// These are the words of COM's own IUnknown, so in the COM layout a request for IUnknown and one
// for FUnknown carry the same 16 bytes.
inline constexpr Tuid kFUnknownIid = make_tuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// Has no table of its own below: its two operations are written out at the head of IComponentVtbl
// and IEditControllerVtbl.
inline constexpr Tuid kIPluginBaseIid = make_tuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
// The three factory versions have separate ids, but because their tables nest, one pointer to an
// IPluginFactory3Vtbl can answer for all of them.
inline constexpr Tuid kIPluginFactoryIid = make_tuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Tuid kIPluginFactory2Iid = make_tuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Tuid kIPluginFactory3Iid = make_tuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Tuid kIComponentIid = make_tuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Tuid kIAudioProcessorIid = make_tuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Tuid kIEditControllerIid = make_tuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Tuid kIProcessContextRequirementsIid =
    make_tuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Tuid kIMidiMappingIid = make_tuid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Tuid kINoteExpressionControllerIid =
    make_tuid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
inline constexpr Tuid kINoteExpressionPhysicalUIMappingIid =
    make_tuid(0xB03078FF, 0x94D24AC8, 0x90CCD303, 0xD4133324);
inline constexpr Tuid kIPlugViewIid = make_tuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Tuid kIPlugFrameIid = make_tuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Tuid kIHostApplicationIid = make_tuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Tuid kIComponentHandlerIid = make_tuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Tuid kIBStreamIid = make_tuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Tuid kIEventListIid = make_tuid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Tuid kIParameterChangesIid = make_tuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Tuid kIParamValueQueueIid = make_tuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Tuid kIRunLoopIid = make_tuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Tuid kITimerHandlerIid = make_tuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
// Asked for by hosts that connect a component with a separate controller;
// this plug-in has none.
inline constexpr Tuid kIConnectionPointIid = make_tuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

// ---- enumerations ----
inline constexpr std::int32_t kAudio = 0;
inline constexpr std::int32_t kEvent = 1;
// Media type and direction use the same numbers and the same integer type, so swapped arguments
// still compile: (kEvent, kInput) is (1, 0), while (0, 1) would ask for audio outputs.
inline constexpr std::int32_t kInput = 0;
inline constexpr std::int32_t kOutput = 1;
inline constexpr std::int32_t kMain = 0;
inline constexpr std::uint32_t kDefaultActive = 1;
inline constexpr std::int32_t kSample32 = 0;
inline constexpr std::int32_t kSample64 = 1;
// An arrangement has one bit for each speaker; 3 is binary 11, left and right, so two channels.
inline constexpr SpeakerArrangement kStereo = 3;

inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr std::int32_t kUnicode = 16;  // factory flag: Unicode class info

// ParameterInfo flags.
inline constexpr std::int32_t kCanAutomate = 1;
inline constexpr std::int32_t kIsList = 8;
// The flags are bits to be combined: an automatable list has 1 + 8 = 9.
inline constexpr std::int32_t kIsBypass = 0x10000;

// ProcessContext state bits.
inline constexpr std::uint32_t kPlaying = 1u << 1;
// Says that the host filled project_time_music; kTempoValid does the same for tempo. Test the bit
// before reading the field. A state of 1538 is 2 + 512 + 1024: playing, with both valid.
inline constexpr std::uint32_t kProjectTimeMusicValid = 1u << 9;
inline constexpr std::uint32_t kTempoValid = 1u << 10;

// Event types.
inline constexpr std::uint16_t kNoteOnEvent = 0;
inline constexpr std::uint16_t kNoteOffEvent = 1;
inline constexpr std::uint16_t kLegacyMIDICCOutEvent = 65535;

// ---- structures ----
struct PFactoryInfo {
  char vendor[64];
  char url[256];
  char email[128];
  std::int32_t flags;
};

// The class id is raw bytes in the platform's layout, not text. The char arrays have fixed lengths
// that include the closing zero, so a name has at most 63 characters.
struct PClassInfo {
  std::uint8_t cid[16];
  std::int32_t cardinality;
  char category[32];
  char name[64];
};

struct PClassInfo2 {
  std::uint8_t cid[16];
  std::int32_t cardinality;
  char category[32];
  char name[64];
  std::uint32_t class_flags;
  char sub_categories[128];
  char vendor[64];
  char version[64];
  char sdk_version[64];
};

// Only name, vendor, version and sdk_version turn into 16-bit text; category and sub_categories
// stay char. Bounds count units, not bytes: name still holds 64 units but takes 128 bytes.
struct PClassInfoW {
  std::uint8_t cid[16];
  std::int32_t cardinality;
  char category[32];
  char16_t name[64];
  std::uint32_t class_flags;
  char sub_categories[128];
  char16_t vendor[64];
  char16_t version[64];
  char16_t sdk_version[64];
};

struct BusInfo {
  std::int32_t media_type;
  std::int32_t direction;
  std::int32_t channel_count;
  String128 name;
  std::int32_t bus_type;
  std::uint32_t flags;
};

struct RoutingInfo {
  std::int32_t media_type;
  std::int32_t bus_index;
  std::int32_t channel;
};

// ProcessSetup::process_mode: the host renders faster or slower than real
// time, never against the clock.
inline constexpr std::int32_t kOffline = 2;

// Given before processing starts; max_samples_per_block is the upper bound for num_samples in the
// blocks that follow, so buffers can be sized from it ahead of time.
struct ProcessSetup {
  std::int32_t process_mode;
  std::int32_t symbolic_sample_size;
  std::int32_t max_samples_per_block;
  double sample_rate;
};

struct AudioBusBuffers {
  std::int32_t num_channels;
  // One bit for each channel, the lowest for channel 0: in a stereo bus 3 marks both channels as
  // silent.
  std::uint64_t silence_flags;
  // float** for 32-bit samples, double** for 64-bit ones.
  void** channel_buffers;
};

struct Chord {
  std::uint8_t key_note;
  std::uint8_t root_note;
  std::int16_t chord_mask;
};

struct FrameRate {
  std::uint32_t frames_per_second;
  std::uint32_t flags;
};

// Which of the musical and transport fields hold usable values depends on the bits in `state`; the
// others may contain anything.
struct ProcessContext {
  std::uint32_t state;
  double sample_rate;
  std::int64_t project_time_samples;
  std::int64_t system_time;
  std::int64_t continous_time_samples;
  double project_time_music;
  double bar_position_music;
  double cycle_start_music;
  double cycle_end_music;
  double tempo;
  std::int32_t time_sig_numerator;
  std::int32_t time_sig_denominator;
  Chord chord;
  std::int32_t smpte_offset_subframes;
  FrameRate frame_rate;
  std::int32_t samples_to_next_clock;
};

// The shared fields sit at other offsets than in NoteOffEvent: velocity is at byte 8 here and at
// byte 4 there, note_id at 16 and at 8. One record cannot be read through the other's union
// member.
struct NoteOnEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float tuning;
  float velocity;
  std::int32_t length;
  std::int32_t note_id;
};

struct NoteOffEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float velocity;
  std::int32_t note_id;
  float tuning;
};

struct LegacyMIDICCOutEvent {
  // Unsigned, because the standard numbers aftertouch and pitch bend above the 7-bit controllers,
  // from 128 on.
  std::uint8_t control_number;
  std::int8_t channel;
  std::int8_t value;
  std::int8_t value2;
};

// The largest member of the standard's event union is three words and a
// pointer; this keeps the record that size whatever it holds.
struct OtherEvent {
  std::uint32_t words[4];
  const void* pointer;
};

// `type` tells which union member is set, and only that one may be read. sample_offset counts from
// the start of the current block.
struct Event {
  std::int32_t bus_index;
  std::int32_t sample_offset;
  double ppq_position;
  std::uint16_t flags;
  std::uint16_t type;
  union {
    NoteOnEvent note_on;
    NoteOffEvent note_off;
    LegacyMIDICCOutEvent midi_cc_out;
    OtherEvent other;
  };
};

// The host asks for this record by index, from 0 up to the parameter count, but names the
// parameter by `id` in the other calls. step_count is the number of steps and not of values: 0 is
// continuous, 1 a switch, and 3 gives four values at 0, 1/3, 2/3 and 1.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 short_title;
  String128 units;
  std::int32_t step_count;
  ParamValue default_normalized_value;
  std::int32_t unit_id;
  std::int32_t flags;
};

// Holds edges, not a size: left 100 and right 500 make a width of 400.
struct ViewRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// Declared ahead as structs because ProcessData points to them before their tables exist; an alias
// of Interface could not be declared ahead like this.
struct IParameterChanges;
struct IEventList;

// The counts bound the arrays behind `inputs` and `outputs`. num_samples may be 0 when the host
// only delivers parameter changes, and the pointers for changes, events and context may be null,
// so test them before use.
struct ProcessData {
  std::int32_t process_mode;
  std::int32_t symbolic_sample_size;
  std::int32_t num_samples;
  std::int32_t num_inputs;
  std::int32_t num_outputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* input_parameter_changes;
  IParameterChanges* output_parameter_changes;
  IEventList* input_events;
  IEventList* output_events;
  ProcessContext* process_context;
};

// ---- interfaces ----
// Each interface is a pointer to its table; `self` is that interface
// pointer.
#define VST_SELF void* self

struct FUnknownVtbl {
  // On success the pointer put in *obj carries a reference that the caller has to release; on
  // failure the caller owns nothing.
  tresult (*query_interface)(VST_SELF, const std::uint8_t* iid, void** obj);
  std::uint32_t (*add_ref)(VST_SELF);
  std::uint32_t (*release)(VST_SELF);
};

// One word, whatever the interface. An object that offers several holds one such word for each,
// and `self` is the address of the word the call came through.
template <class Vtbl>
struct Interface {
  const Vtbl* vtbl;
};

using FUnknown = Interface<FUnknownVtbl>;

// Nesting gives the same slots as a flat table: 0 to 2 are FUnknown's, get_factory_info is 3 and
// create_instance 6. The later versions continue with get_class_info2 at 7 and set_host_context at
// 9.
struct IPluginFactoryVtbl {
  FUnknownVtbl unknown;
  tresult (*get_factory_info)(VST_SELF, PFactoryInfo* info);
  std::int32_t (*count_classes)(VST_SELF);
  tresult (*get_class_info)(VST_SELF, std::int32_t index, PClassInfo* info);
  // `cid` and `iid` are typed as char but point to 16 raw bytes with no closing zero, so string
  // functions must not be used on them.
  tresult (*create_instance)(VST_SELF, const char* cid, const char* iid, void** obj);
};

struct IPluginFactory2Vtbl {
  IPluginFactoryVtbl factory;
  tresult (*get_class_info2)(VST_SELF, std::int32_t index, PClassInfo2* info);
};

struct IPluginFactory3Vtbl {
  IPluginFactory2Vtbl factory2;
  tresult (*get_class_info_unicode)(VST_SELF, std::int32_t index, PClassInfoW* info);
  tresult (*set_host_context)(VST_SELF, FUnknown* context);
};

struct IBStreamVtbl {
  FUnknownVtbl unknown;
  // A read may succeed with fewer bytes than asked, at the end of the stream for one, so go by
  // num_bytes_read and not by the result alone.
  tresult (*read)(VST_SELF, void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_read);
  tresult (*write)(VST_SELF, void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_written);
  tresult (*seek)(VST_SELF, std::int64_t pos, std::int32_t mode, std::int64_t* result);
  tresult (*tell)(VST_SELF, std::int64_t* pos);
};
using IBStream = Interface<IBStreamVtbl>;

// One table cannot serve this interface and IEditController together: set_state is slot 12 here
// and slot 6 there, so an object offering both needs two tables and two interface words.
struct IComponentVtbl {
  FUnknownVtbl unknown;
  // IPluginBase
  tresult (*initialize)(VST_SELF, FUnknown* context);
  tresult (*terminate)(VST_SELF);
  // IComponent
  tresult (*get_controller_class_id)(VST_SELF, std::uint8_t* class_id);
  tresult (*set_io_mode)(VST_SELF, std::int32_t mode);
  // Returns a count and not a result code, so an unknown type or direction is answered with 0 and
  // not with an error value.
  std::int32_t (*get_bus_count)(VST_SELF, std::int32_t type, std::int32_t dir);
  tresult (*get_bus_info)(VST_SELF, std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* bus);
  tresult (*get_routing_info)(VST_SELF, RoutingInfo* in_info, RoutingInfo* out_info);
  tresult (*activate_bus)(VST_SELF, std::int32_t type, std::int32_t dir, std::int32_t index, TBool state);
  tresult (*set_active)(VST_SELF, TBool state);
  tresult (*set_state)(VST_SELF, IBStream* state);
  tresult (*get_state)(VST_SELF, IBStream* state);
};

struct IAudioProcessorVtbl {
  FUnknownVtbl unknown;
  tresult (*set_bus_arrangements)(VST_SELF, SpeakerArrangement* inputs, std::int32_t num_ins,
                                  SpeakerArrangement* outputs, std::int32_t num_outs);
  // Takes no media type, unlike get_bus_info: only audio buses have speakers.
  tresult (*get_bus_arrangement)(VST_SELF, std::int32_t dir, std::int32_t index, SpeakerArrangement* arr);
  tresult (*can_process_sample_size)(VST_SELF, std::int32_t symbolic_sample_size);
  std::uint32_t (*get_latency_samples)(VST_SELF);
  tresult (*setup_processing)(VST_SELF, ProcessSetup* setup);
  tresult (*set_processing)(VST_SELF, TBool state);
  // Runs on the host's audio thread with a deadline for each block, so an implementation must not
  // wait on locks, files or the UI.
  tresult (*process)(VST_SELF, ProcessData* data);
  std::uint32_t (*get_tail_samples)(VST_SELF);
};

struct IComponentHandlerVtbl {
  FUnknownVtbl unknown;
  // The three edit calls form one gesture: begin_edit, any number of perform_edit, then end_edit
  // with the same id. A host may treat the span as one undo step or automation pass.
  tresult (*begin_edit)(VST_SELF, ParamID id);
  tresult (*perform_edit)(VST_SELF, ParamID id, ParamValue value_normalized);
  tresult (*end_edit)(VST_SELF, ParamID id);
  tresult (*restart_component)(VST_SELF, std::int32_t flags);
};
using IComponentHandler = Interface<IComponentHandlerVtbl>;
// A restart flag: the host re-reads every parameter value.
inline constexpr std::int32_t kParamValuesChanged = 1 << 2;

struct IEditControllerVtbl {
  FUnknownVtbl unknown;
  // IPluginBase
  tresult (*initialize)(VST_SELF, FUnknown* context);
  tresult (*terminate)(VST_SELF);
  // IEditController
  tresult (*set_component_state)(VST_SELF, IBStream* state);
  tresult (*set_state)(VST_SELF, IBStream* state);
  tresult (*get_state)(VST_SELF, IBStream* state);
  std::int32_t (*get_parameter_count)(VST_SELF);
  tresult (*get_parameter_info)(VST_SELF, std::int32_t index, ParameterInfo* info);
  // `string` is a String128 owned by the host, passed without a length: write at most 127 units
  // and the closing zero.
  tresult (*get_param_string_by_value)(VST_SELF, ParamID id, ParamValue value_normalized, char16_t* string);
  tresult (*get_param_value_by_string)(VST_SELF, ParamID id, char16_t* string, ParamValue* value_normalized);
  ParamValue (*normalized_param_to_plain)(VST_SELF, ParamID id, ParamValue value_normalized);
  ParamValue (*plain_param_to_normalized)(VST_SELF, ParamID id, ParamValue plain_value);
  ParamValue (*get_param_normalized)(VST_SELF, ParamID id);
  // The host sets the value here, so it must not be sent back through perform_edit, which would
  // report it as the user's own edit.
  tresult (*set_param_normalized)(VST_SELF, ParamID id, ParamValue value);
  tresult (*set_component_handler)(VST_SELF, IComponentHandler* handler);
  // The pointer returned is an IPlugView whose reference passes to the host; null means that there
  // is no view.
  void* (*create_view)(VST_SELF, const char* name);
};

struct IProcessContextRequirementsVtbl {
  FUnknownVtbl unknown;
  std::uint32_t (*get_process_context_requirements)(VST_SELF);
};

struct IMidiMappingVtbl {
  FUnknownVtbl unknown;
  // Controllers do not arrive as input events in VST3. The host asks here which parameter stands
  // for each one and then sends changes of that parameter; kResultFalse leaves the controller
  // unmapped.
  tresult (*get_midi_controller_assignment)(VST_SELF, std::int32_t bus_index, std::int16_t channel,
                                            std::int16_t midi_controller_number, ParamID* id);
};

struct INoteExpressionControllerVtbl {
  FUnknownVtbl unknown;
  std::int32_t (*get_note_expression_count)(VST_SELF, std::int32_t bus_index, std::int16_t channel);
  tresult (*get_note_expression_info)(VST_SELF, std::int32_t bus_index, std::int16_t channel,
                                      std::int32_t note_expression_index, void* info);
  tresult (*get_note_expression_string_by_value)(VST_SELF, std::int32_t bus_index, std::int16_t channel,
                                                 std::uint32_t id, double value_normalized, char16_t* string);
  tresult (*get_note_expression_value_by_string)(VST_SELF, std::int32_t bus_index, std::int16_t channel,
                                                 std::uint32_t id, const char16_t* string,
                                                 double* value_normalized);
};

struct INoteExpressionPhysicalUIMappingVtbl {
  FUnknownVtbl unknown;
  tresult (*get_physical_ui_mapping)(VST_SELF, std::int32_t bus_index, std::int16_t channel, void* list);
};

struct IHostApplicationVtbl {
  FUnknownVtbl unknown;
  // `name` must point to a whole String128: the host gets no length and may fill all 128 units.
  tresult (*get_name)(VST_SELF, char16_t* name);
  tresult (*create_instance)(VST_SELF, std::uint8_t* cid, std::uint8_t* iid, void** obj);
};
using IHostApplication = Interface<IHostApplicationVtbl>;

// The changes of one parameter within one block, ordered by sample offset; the last point is the
// value the block ends with.
struct IParamValueQueueVtbl {
  FUnknownVtbl unknown;
  ParamID (*get_parameter_id)(VST_SELF);
  std::int32_t (*get_point_count)(VST_SELF);
  tresult (*get_point)(VST_SELF, std::int32_t index, std::int32_t* sample_offset, ParamValue* value);
  tresult (*add_point)(VST_SELF, std::int32_t sample_offset, ParamValue value, std::int32_t* index);
};
using IParamValueQueue = Interface<IParamValueQueueVtbl>;

struct IParameterChangesVtbl {
  FUnknownVtbl unknown;
  std::int32_t (*get_parameter_count)(VST_SELF);
  // The index runs over the parameters changed in this block, not over all parameters: get the id
  // from the queue. The queues belong to the caller of process and must not be kept after it
  // returns.
  IParamValueQueue* (*get_parameter_data)(VST_SELF, std::int32_t index);
  IParamValueQueue* (*add_parameter_data)(VST_SELF, const ParamID* id, std::int32_t* index);
};
// Adds no member, so it is still the single table word that the host expects.
struct IParameterChanges : Interface<IParameterChangesVtbl> {};

struct IEventListVtbl {
  FUnknownVtbl unknown;
  std::int32_t (*get_event_count)(VST_SELF);
  // Copies the event into the caller's record, which therefore needs the full 48 bytes of Event.
  tresult (*get_event)(VST_SELF, std::int32_t index, Event* e);
  tresult (*add_event)(VST_SELF, Event* e);
};
struct IEventList : Interface<IEventListVtbl> {};

struct IPlugFrame;

struct IPlugViewVtbl {
  FUnknownVtbl unknown;
  tresult (*is_platform_type_supported)(VST_SELF, const char* type);
  // What `parent` is depends on `type`, for example an HWND on Windows or an NSView on macOS.
  // `removed` ends what this call began, after which the parent may no longer be used.
  tresult (*attached)(VST_SELF, void* parent, const char* type);
  tresult (*removed)(VST_SELF);
  tresult (*on_wheel)(VST_SELF, float distance);
  tresult (*on_key_down)(VST_SELF, char16_t key, std::int16_t key_code, std::int16_t modifiers);
  tresult (*on_key_up)(VST_SELF, char16_t key, std::int16_t key_code, std::int16_t modifiers);
  tresult (*get_size)(VST_SELF, ViewRect* size);
  tresult (*on_size)(VST_SELF, ViewRect* new_size);
  tresult (*on_focus)(VST_SELF, TBool state);
  tresult (*set_frame)(VST_SELF, IPlugFrame* frame);
  tresult (*can_resize)(VST_SELF);
  // `rect` goes both ways: the view changes it in place to the nearest size it accepts.
  tresult (*check_size_constraint)(VST_SELF, ViewRect* rect);
};
using IPlugView = Interface<IPlugViewVtbl>;

struct IPlugFrameVtbl {
  FUnknownVtbl unknown;
  // The host may call the view's on_size before this returns, so the caller must not hold a lock
  // that on_size takes.
  tresult (*resize_view)(VST_SELF, IPlugView* view, ViewRect* new_size);
};
struct IPlugFrame : Interface<IPlugFrameVtbl> {};

struct ITimerHandlerVtbl {
  FUnknownVtbl unknown;
  void (*on_timer)(VST_SELF);
};
using ITimerHandler = Interface<ITimerHandlerVtbl>;

// Linux hosts hand out their UI thread's run loop through the plug frame.
struct IRunLoopVtbl {
  FUnknownVtbl unknown;
  tresult (*register_event_handler)(VST_SELF, void* handler, int fd);
  tresult (*unregister_event_handler)(VST_SELF, void* handler);
  tresult (*register_timer)(VST_SELF, ITimerHandler* handler, std::uint64_t milliseconds);
  // Has to come before the handler is destroyed, since the run loop would otherwise go on calling
  // it.
  tresult (*unregister_timer)(VST_SELF, ITimerHandler* handler);
};
using IRunLoop = Interface<IRunLoopVtbl>;

#undef VST_SELF

// The FUnknown slots of any interface pointer.
inline const FUnknownVtbl& unknown_of(void* iface) {
  // The first step reads the table's address from the interface word, the second reaches the
  // table. This holds because each table begins with FUnknownVtbl; a null `iface` is not allowed.
  return **static_cast<const FUnknownVtbl* const*>(iface);
}

// Calls an operation of an interface the other side implemented.
template <class Vtbl>
const Vtbl& vtbl_of(const Interface<Vtbl>* iface) {
  // The interface is named twice in a call, once to find the table and once as `self`:
  // vtbl_of(stream).tell(stream, &pos).
  return *iface->vtbl;
}

// Sizes the other side relies on.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(BusInfo) == 276);
// Three 4-byte fields take 12 bytes, and 4 bytes of padding align the double at 16.
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
// Five counts make 20 bytes, padded to 24, and seven 8-byte pointers follow. With 4-byte pointers
// this check would stop the build.
static_assert(sizeof(ProcessData) == 80);
static_assert(sizeof(ParameterInfo) == 792);
// The fields before the union end at byte 20; the pointer in OtherEvent aligns the union to 8 and
// so moves it to 24. Without that member it would start at 20.
static_assert(offsetof(Event, note_on) == 24);
static_assert(sizeof(Event) == 48);

}  // namespace vst
