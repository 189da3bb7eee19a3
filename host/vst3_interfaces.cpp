// The seven interface tables of an instance, its reference counting, and the
// bodies of the queries that read only the definition and its parameter
// rows: buses, arrangements, sample sizes, and the edit controller.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"
#include "host/param_desc.h"
#include "host/vst3_component.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"
#include "host/vst3_view.h"

namespace host::vst3 {
namespace {

struct ComponentRecord;
// The host's interface pointers are addresses of these entries, not of the record. The table
// pointer has to come first for the host to find it; the owner leads each call back to the shared
// record.
struct ComponentEntry {
  const void* vtbl;
  ComponentRecord* owner;
};

// These values index both the record's entries and the table list in create_component, so the two
// orders must agree. kEntryCount stays last because it sizes both arrays.
enum EntryIndex : int {
  kComponentEntry = 0,
  kProcessorEntry,
  kControllerEntry,
  kContextEntry,
  kMidiMappingEntry,
  kNoteExpressionEntry,
  kPhysicalMappingEntry,
  kEntryCount
};

// One allocation holds the count, the seven entries and the instance data. A reference taken
// through any interface therefore keeps all of them alive, and the descriptor must outlive the
// record because the data refers to it.
struct ComponentRecord {
  explicit ComponentRecord(const ProductDescriptor& d) : data(d) {}
  std::atomic<std::int64_t> strong{1};
  ComponentEntry entries[kEntryCount]{};
  Vst3Component data;
};

// Valid only for pointers to this file's entries; any of the seven will do, as all share one
// owner. The host's functions below start from here.
ComponentRecord& component_of(void* self) { return *static_cast<ComponentEntry*>(self)->owner; }
Vst3Component& data_of(void* self) { return component_of(self).data; }

// ---- FUnknown ----

vst::tresult component_query(void* self, const std::uint8_t* iid, void** obj) noexcept {
  // Both pointers are checked first because the id comparison reads through iid without a check of
  // its own.
  if (iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
  ComponentRecord& rec = component_of(self);
  int index = -1;
  // IComponent's table begins with the slots of IPluginBase and FUnknown, so one entry answers for
  // all three. It also means FUnknown has the same address whichever interface is asked, which
  // hosts use to tell whether two pointers are one object.
  if (vst::same_tuid(iid, vst::kFUnknownIid) || vst::same_tuid(iid, vst::kIPluginBaseIid) ||
      vst::same_tuid(iid, vst::kIComponentIid)) {
    index = kComponentEntry;
  } else if (vst::same_tuid(iid, vst::kIAudioProcessorIid)) {
    index = kProcessorEntry;
  } else if (vst::same_tuid(iid, vst::kIEditControllerIid)) {
    // The controller lives in the same object as the component, so both work on one engine and no
    // messages between them are needed.
    index = kControllerEntry;
  } else if (vst::same_tuid(iid, vst::kIProcessContextRequirementsIid)) {
    index = kContextEntry;
  } else if (vst::same_tuid(iid, vst::kIMidiMappingIid)) {
    index = kMidiMappingEntry;
  } else if (vst::same_tuid(iid, vst::kINoteExpressionControllerIid)) {
    index = kNoteExpressionEntry;
  } else if (vst::same_tuid(iid, vst::kINoteExpressionPhysicalUIMappingIid)) {
    index = kPhysicalMappingEntry;
  }
  if (index < 0) return vst::kNoInterface;
  // The caller gets a reference of its own. create_instance in the factory depends on this when it
  // drops the reference the instance was born with.
  add_strong(rec.strong);
  *obj = &rec.entries[index];
  return vst::kResultOk;
}

std::uint32_t component_add_ref(void* self) noexcept { return add_strong(component_of(self).strong); }

// Passes the whole record, so the last release ends the instance whichever interface it comes
// through.
std::uint32_t component_release(void* self) noexcept { return release_strong(&component_of(self)); }

// Copied to the front of each of the seven tables, so that queries and counting behave the same
// through every interface. Like the other table functions these are noexcept: an exception that
// got out of one would end the process instead of unwinding into the host.
constexpr vst::FUnknownVtbl kUnknown{component_query, component_add_ref, component_release};

// ---- IComponent ----

vst::tresult initialize(void* self, vst::FUnknown* context) noexcept { return data_of(self).initialize(context); }
// The controller table uses this and initialize as well, so a host that sets up and ends the two
// roles separately reaches the same data twice.
vst::tresult terminate(void* self) noexcept { return data_of(self).terminate(); }
// There is no separate controller class to name. The host gets the controller by querying the
// component for IEditController.
vst::tresult get_controller_class_id(void*, std::uint8_t*) noexcept { return vst::kResultFalse; }
vst::tresult set_io_mode(void*, std::int32_t) noexcept { return vst::kResultOk; }

// The fixed layout is one audio output and one event input. For example, audio with the input
// direction gives 0.
std::int32_t get_bus_count(void*, std::int32_t type, std::int32_t dir) noexcept {
  if (type == vst::kAudio) return dir == vst::kOutput ? 1 : 0;
  if (type == vst::kEvent) return dir == vst::kInput ? 1 : 0;
  return 0;
}

vst::tresult get_bus_info(void* self, std::int32_t type, std::int32_t dir, std::int32_t index,
                          vst::BusInfo* bus) noexcept {
  if (bus == nullptr || index != 0) return vst::kInvalidArgument;
  // Counts are 0 or 1, so with index already known to be 0 a nonzero count proves that the bus
  // exists. Adding a second bus would break this shortcut.
  if (get_bus_count(self, type, dir) == 0) return vst::kInvalidArgument;
  bus->media_type = type;
  bus->direction = dir;
  const bool audio = type == vst::kAudio;
  // Two channels match the stereo arrangement that the processor interface reports for the same
  // output.
  bus->channel_count = audio ? 2 : 1;
  common::copy_text_char16(audio ? "Output" : "MIDI In", bus->name, std::size(bus->name));
  bus->bus_type = vst::kMain;
  bus->flags = vst::kDefaultActive;
  return vst::kResultOk;
}

vst::tresult get_routing_info(void*, vst::RoutingInfo*, vst::RoutingInfo*) noexcept { return vst::kNotImplemented; }
// Accepts every request without recording it, so switching a bus on or off has no effect on the
// data.
vst::tresult activate_bus(void*, std::int32_t, std::int32_t, std::int32_t, vst::TBool) noexcept {
  return vst::kResultOk;
}
// The host's flag is a small integer; any nonzero value counts as on.
vst::tresult set_active(void* self, vst::TBool state) noexcept { return data_of(self).set_active(state != 0); }
vst::tresult set_state(void* self, vst::IBStream* stream) noexcept { return data_of(self).set_state(stream); }
vst::tresult get_state(void* self, vst::IBStream* stream) noexcept { return data_of(self).get_state(stream); }

// The slots follow the order of the interface's binary layout. Moving one would make the host call
// the wrong function.
constexpr vst::IComponentVtbl kComponentVtbl{kUnknown,        initialize,    terminate,    get_controller_class_id,
                                             set_io_mode,     get_bus_count, get_bus_info, get_routing_info,
                                             activate_bus,    set_active,    set_state,    get_state};

// ---- IAudioProcessor ----

vst::tresult set_bus_arrangements(void*, vst::SpeakerArrangement*, std::int32_t num_ins,
                                  vst::SpeakerArrangement* outputs, std::int32_t num_outs) noexcept {
  // The count and null tests stand before outputs[0] so that the array is read only when it has an
  // element. The inputs pointer is never read, as a layout with any inputs is refused. Two
  // outputs, or one that is not stereo, also get kResultFalse, and the fixed arrangement stays in
  // force.
  if (num_ins == 0 && outputs != nullptr && num_outs == 1 && outputs[0] == vst::kStereo) return vst::kResultOk;
  return vst::kResultFalse;
}

vst::tresult get_bus_arrangement(void*, std::int32_t dir, std::int32_t index, vst::SpeakerArrangement* arr) noexcept {
  // Input queries fail for every index because there are no audio inputs.
  if (arr == nullptr || dir != vst::kOutput || index != 0) return vst::kInvalidArgument;
  *arr = vst::kStereo;
  return vst::kResultOk;
}

// Only 32-bit float processing is offered; a request for 64-bit samples is declined.
vst::tresult can_process_sample_size(void*, std::int32_t size) noexcept {
  return size == vst::kSample32 ? vst::kResultOk : vst::kResultFalse;
}
// host_event_listener counts on this constant: it never asks the host for a latency restart. A
// latency that could change would need one there.
std::uint32_t get_latency_samples(void*) noexcept { return 0; }
vst::tresult setup_processing(void* self, vst::ProcessSetup* setup) noexcept {
  return data_of(self).setup_processing(setup);
}
vst::tresult set_processing(void*, vst::TBool) noexcept { return vst::kResultOk; }
// Runs on the host's audio thread, so what lies behind it must not wait for locks; the audio
// member is only tried for that reason.
vst::tresult process(void* self, vst::ProcessData* data) noexcept { return data_of(self).process(data); }
std::uint32_t get_tail_samples(void*) noexcept { return 0; }

constexpr vst::IAudioProcessorVtbl kProcessorVtbl{kUnknown,          set_bus_arrangements, get_bus_arrangement,
                                                  can_process_sample_size, get_latency_samples, setup_processing,
                                                  set_processing,    process,              get_tail_samples};

// ---- IEditController ----

std::span<const ParamDesc> rows_of(void* self) { return data_of(self).engine->rows(); }

// Finds a row by using the id as its position, and returns null unless the row there carries that
// same id. With 10 rows, id 10 is already out of range. Functions that use the result must test it
// before reading the row.
const ParamDesc* valid_row(void* self, vst::ParamID id) {
  const auto rows = rows_of(self);
  if (id >= rows.size() || rows[id].id != id) return nullptr;
  return &rows[id];
}

// The host's text fields hold at most 127 units and a zero.
void write_string128(std::string_view text, char16_t* field) { common::copy_text_char16(text, field, 128); }

// Fills the three state slots of the controller table. Controller and component share one set of
// data, so state travels through the component's get_state and set_state and nothing is left to do
// here.
vst::tresult no_state(void*, vst::IBStream*) noexcept { return vst::kResultOk; }

std::int32_t get_parameter_count(void* self) noexcept { return static_cast<std::int32_t>(rows_of(self).size()); }

// Takes a position in the list, not a parameter id, which is why it checks the range itself
// instead of calling valid_row. The index is tested for being negative before the cast, which
// would turn it into a huge number.
vst::tresult get_parameter_info(void* self, std::int32_t index, vst::ParameterInfo* info) noexcept {
  const auto rows = rows_of(self);
  if (info == nullptr || index < 0 || static_cast<std::size_t>(index) >= rows.size()) return vst::kInvalidArgument;
  const ParamDesc& row = rows[static_cast<std::size_t>(index)];
  info->id = row.id;
  // A group "Filter" with the name "Cutoff" gives the title "Filter Cutoff", while the short title
  // is just "Cutoff". Without a group both are the same, with no leading space.
  write_string128(row.group.empty() ? row.name : row.group + " " + row.name, info->title);
  write_string128(row.name, info->short_title);
  write_string128(row.unit, info->units);
  // VST3 reads 0 steps as a continuous control and 1 as a switch between two states.
  switch (row.kind) {
    case ParamKind::Toggle:
      info->step_count = 1;
      break;
    case ParamKind::Choice:
      info->step_count = static_cast<std::int32_t>(row.steps);
      break;
    default:
      info->step_count = 0;
      break;
  }
  const double span = row.max - row.min;
  // Places the default on a straight line between the limits: for -60 to 12 with a default of -24
  // it is 36 / 72 = 0.5. A row whose limits coincide or are reversed reports 0, which avoids
  // dividing by a zero span.
  info->default_normalized_value = row.min >= row.max ? 0.0 : (param_clamp(row, row.default_value) - row.min) / span;
  info->unit_id = 0;
  // Every parameter can be automated. The list flag makes hosts offer the values as named entries,
  // and the bypass flag marks the row they may tie to their own bypass control.
  info->flags = vst::kCanAutomate | (row.kind == ParamKind::Choice ? vst::kIsList : 0) |
                (row.bypass ? vst::kIsBypass : 0);
  return vst::kResultOk;
}

// Formats the value the host passes in, not the parameter's current one, so hosts can label any
// point of an automation curve without moving the parameter.
vst::tresult get_param_string_by_value(void* self, vst::ParamID id, vst::ParamValue value, char16_t* string) noexcept {
  const ParamDesc* row = valid_row(self, id);
  if (row == nullptr || string == nullptr) return vst::kInvalidArgument;
  // Clamped after conversion to plain units, so the text shown is for a value the row can take.
  const double plain = param_clamp(*row, param_from_normalized(rows_of(self), id, value));
  write_string128(param_value_text(*row, plain), string);
  return vst::kResultOk;
}

vst::tresult get_param_value_by_string(void* self, vst::ParamID id, char16_t* string,
                                       vst::ParamValue* value) noexcept {
  const ParamDesc* row = valid_row(self, id);
  if (row == nullptr || value == nullptr) return vst::kInvalidArgument;
  // A null string is not refused as a bad argument: it becomes empty text, and the row's parser
  // decides what that means.
  const std::string text = text_from_utf16z(string);
  // A row without a parser is treated like text that cannot be read. Both end in kResultFalse with
  // the host's value left unwritten.
  std::optional<double> parsed = row->from_text ? row->from_text(text) : std::nullopt;
  if (!parsed) return vst::kResultFalse;
  *value = param_to_normalized(rows_of(self), id, *parsed);
  return vst::kResultOk;
}

vst::ParamValue normalized_param_to_plain(void* self, vst::ParamID id, vst::ParamValue value) noexcept {
  return param_from_normalized(rows_of(self), id, value);
}

vst::ParamValue plain_param_to_normalized(void* self, vst::ParamID id, vst::ParamValue plain) noexcept {
  return param_to_normalized(rows_of(self), id, plain);
}

// Reads the engine's plain value on each call and converts it, so there is no second copy to keep
// in step. The return type has no room for an error, hence 0 for an unknown id.
vst::ParamValue get_param_normalized(void* self, vst::ParamID id) noexcept {
  const ParamDesc* row = valid_row(self, id);
  if (row == nullptr) return 0.0;
  return param_to_normalized(rows_of(self), id, data_of(self).engine->param_value(id));
}

vst::tresult set_param_normalized(void* self, vst::ParamID id, vst::ParamValue value) noexcept {
  const ParamDesc* row = valid_row(self, id);
  if (row == nullptr) return vst::kInvalidArgument;
  // A value that is no number moves nothing: the parameter keeps its value.
  if (!std::isfinite(value)) return vst::kResultFalse;
  const double plain = param_from_normalized(rows_of(self), id, value);
  // The engine is addressed by the row's key, not by the host's id, and in plain units.
  // Source::Host tells it where the change came from. If the engine declines, the host sees
  // kResultFalse.
  auto set = data_of(self).engine->set_param(row->key, plain, Source::Host);
  return set ? vst::kResultOk : vst::kResultFalse;
}

vst::tresult set_component_handler(void* self, vst::IComponentHandler* handler) noexcept {
  return data_of(self).set_component_handler(handler);
}

void* create_view(void* self, const char* name) noexcept {
  // The cast gives the null pointer the same type as the lambda's result. The view is made from
  // the engine, not from the component record.
  return guard_host_call("IEditController::createView", static_cast<void*>(nullptr), [&]() -> void* {
    return editor_view_for(data_of(self).engine, name, kEditorViewsShown);
  });
}

// Its lifecycle slots are the component's own functions, and no_state stands three times in a row
// for the three state calls. The order is fixed by the interface.
constexpr vst::IEditControllerVtbl kControllerVtbl{kUnknown,
                                                   initialize,
                                                   terminate,
                                                   no_state,
                                                   no_state,
                                                   no_state,
                                                   get_parameter_count,
                                                   get_parameter_info,
                                                   get_param_string_by_value,
                                                   get_param_value_by_string,
                                                   normalized_param_to_plain,
                                                   plain_param_to_normalized,
                                                   get_param_normalized,
                                                   set_param_normalized,
                                                   set_component_handler,
                                                   create_view};

// ---- the small interfaces ----

constexpr std::uint32_t kNeedsProjectTimeMusic = 4;
// Together with the bit above this makes 4 | 64 = 68: musical position and tempo. Hosts may leave
// undeclared context fields unfilled, so processing code that starts to read another one must add
// its bit here.
constexpr std::uint32_t kNeedsTempo = 64;
std::uint32_t get_process_context_requirements(void*) noexcept { return kNeedsProjectTimeMusic | kNeedsTempo; }
constexpr vst::IProcessContextRequirementsVtbl kContextVtbl{kUnknown, get_process_context_requirements};

// No MIDI controller is tied to a parameter, so every query is declined and the id is left
// unwritten.
vst::tresult get_midi_controller_assignment(void*, std::int32_t, std::int16_t, std::int16_t, vst::ParamID*) noexcept {
  return vst::kResultFalse;
}
constexpr vst::IMidiMappingVtbl kMidiMappingVtbl{kUnknown, get_midi_controller_assignment};

// With a count of 0 there is no valid index or type id, so the three queries that follow refuse
// whatever they are asked.
std::int32_t get_note_expression_count(void*, std::int32_t, std::int16_t) noexcept { return 0; }
vst::tresult get_note_expression_info(void*, std::int32_t, std::int16_t, std::int32_t, void*) noexcept {
  return vst::kInvalidArgument;
}
vst::tresult get_note_expression_string_by_value(void*, std::int32_t, std::int16_t, std::uint32_t, double,
                                                 char16_t*) noexcept {
  return vst::kInvalidArgument;
}
vst::tresult get_note_expression_value_by_string(void*, std::int32_t, std::int16_t, std::uint32_t, const char16_t*,
                                                 double*) noexcept {
  return vst::kInvalidArgument;
}
constexpr vst::INoteExpressionControllerVtbl kNoteExpressionVtbl{
    kUnknown, get_note_expression_count, get_note_expression_info, get_note_expression_string_by_value,
    get_note_expression_value_by_string};

// There are no note expressions to which a physical gesture could be mapped.
vst::tresult get_physical_ui_mapping(void*, std::int32_t, std::int16_t, void*) noexcept {
  return vst::kInvalidArgument;
}
constexpr vst::INoteExpressionPhysicalUIMappingVtbl kPhysicalMappingVtbl{kUnknown, get_physical_ui_mapping};

}  // namespace

std::string text_from_utf16z(const char16_t* text) {
  if (text == nullptr) return {};
  // Stops at the zero or after 4096 units, so text without a terminator cannot make the scan run
  // on without end; of 5000 units the first 4096 are kept. The limit is tested before the unit is
  // read.
  std::size_t n = 0;
  while (n < 4096 && text[n] != u'\0') ++n;
  return common::utf16_to_utf8(std::u16string_view(text, n));
}

// Accepts any of the instance's interface pointers. The returned shared pointer is an owner in its
// own right, so the engine stays alive while it is held, even after the instance is released.
std::shared_ptr<HostEngine> instance_engine(void* iface) { return data_of(iface).engine; }

// The caller receives the component entry with the count at 1 and has to release it. The cast
// holds because an entry starts with its table pointer, as an interface object does.
vst::FUnknown* create_component(const ProductDescriptor& descriptor) {
  auto* rec = new ComponentRecord(descriptor);
  // Listed in EntryIndex order. A new enumerator without a table here would leave a null pointer
  // in its entry, and the first call through it would fail.
  const void* tables[kEntryCount] = {&kComponentVtbl,  &kProcessorVtbl,      &kControllerVtbl,     &kContextVtbl,
                                     &kMidiMappingVtbl, &kNoteExpressionVtbl, &kPhysicalMappingVtbl};
  for (int i = 0; i < kEntryCount; ++i) {
    rec->entries[i].vtbl = tables[i];
    rec->entries[i].owner = rec;
  }
  return reinterpret_cast<vst::FUnknown*>(&rec->entries[kComponentEntry]);
}

}  // namespace host::vst3
