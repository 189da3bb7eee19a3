/*
 * Answers a plug-in's calls into the host through hand-built tables of function pointers instead
 * of C++ virtual functions. The plug-in holds the address of an object's entry_, whose first word
 * leads to one of the constant tables here; the table's function takes that address back through
 * owner_of to the C++ object and lets it do the work. A release lowers a count and frees nothing,
 * so the host must keep each object alive for as long as the plug-in may use its pointer.
 * ComponentHandler guards its records with a mutex, while the stream and the block lists have no
 * lock, so calls on one of those must not overlap.
 */
#include "tools/vst3-host/host_objects.h"

#include <algorithm>
#include <cstring>

namespace vst3host {
namespace {

// Works only when self is the address of an Entry with exactly these two template arguments, as
// get() hands out. The cast from void* checks nothing, so a table must name the same Vtbl and
// Owner as the entry_ it is installed in.
template <class Vtbl, class Owner>
Owner& owner_of(void* self) {
  return *static_cast<Entry<Vtbl, Owner>*>(self)->owner;
}

// The FUnknown slots of a host object that serves one interface besides
// FUnknown itself.
template <class Vtbl, class Owner, const vst::Tuid& kIid>
constexpr vst::FUnknownVtbl kUnknown{
    [](void* self, const std::uint8_t* iid, void** obj) noexcept -> vst::tresult {
      if (iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
      // Both ids lead to the same pointer, because each interface table starts with the FUnknown
      // slots.
      if (!vst::same_tuid(iid, vst::kFUnknownIid) && !vst::same_tuid(iid, kIid)) {
        *obj = nullptr;
        return vst::kNoInterface;
      }
      // The reference is counted before the pointer is handed out, so the caller owes one release
      // for each successful query.
      owner_of<Vtbl, Owner>(self).add_ref();
      *obj = self;
      return vst::kResultOk;
    },
    [](void* self) noexcept { return owner_of<Vtbl, Owner>(self).add_ref(); },
    [](void* self) noexcept { return owner_of<Vtbl, Owner>(self).release(); }};

// ---- IBStream ----

MemoryStream& stream_of(void* self) { return owner_of<vst::IBStreamVtbl, MemoryStream>(self); }

// The initializers are matched to the table's slots by position, so their order is part of the
// binary interface. The lambdas capture nothing, which lets them convert to plain function
// pointers; the object comes in through self alone.
constexpr vst::IBStreamVtbl kStreamTable{
    kUnknown<vst::IBStreamVtbl, MemoryStream, vst::kIBStreamIid>,
    [](void* self, void* buffer, std::int32_t count, std::int32_t* done) noexcept {
      return stream_of(self).read(buffer, count, done);
    },
    [](void* self, void* buffer, std::int32_t count, std::int32_t* done) noexcept {
      return stream_of(self).write(buffer, count, done);
    },
    [](void* self, std::int64_t pos, std::int32_t mode, std::int64_t* result) noexcept {
      return stream_of(self).seek(pos, mode, result);
    },
    [](void* self, std::int64_t* pos) noexcept { return stream_of(self).tell(pos); }};

// ---- IHostApplication ----

constexpr vst::IHostApplicationVtbl kHostApplicationTable{
    kUnknown<vst::IHostApplicationVtbl, HostApplication, vst::kIHostApplicationIid>,
    [](void* self, char16_t* name) noexcept -> vst::tresult {
      if (name == nullptr) return vst::kInvalidArgument;
      // The whole 128-unit field; a zero unit only when the name is shorter.
      const std::u16string& text = owner_of<vst::IHostApplicationVtbl, HostApplication>(self).name();
      // The default name has 15 units, so name[15] gets the zero. A name of 128 units or more is
      // cut at 128 and ends without one, so a reader must stop at the field's size.
      const std::size_t n = std::min<std::size_t>(text.size(), 128);
      std::copy_n(text.data(), n, name);
      if (n < 128) name[n] = u'\0';
      return vst::kResultOk;
    },
    [](void*, std::uint8_t*, std::uint8_t*, void** obj) noexcept -> vst::tresult {
      // The host creates no objects for the plug-in; the result pointer is cleared so that a
      // caller ignoring the code finds null.
      if (obj != nullptr) *obj = nullptr;
      return vst::kNotImplemented;
    }};

// ---- IComponentHandler ----

ComponentHandler& handler_of(void* self) { return owner_of<vst::IComponentHandlerVtbl, ComponentHandler>(self); }

// Every callback is only written down and answered with kResultOk; nothing is passed on to a
// controller or processor from here.
constexpr vst::IComponentHandlerVtbl kHandlerTable{
    kUnknown<vst::IComponentHandlerVtbl, ComponentHandler, vst::kIComponentHandlerIid>,
    [](void* self, vst::ParamID id) noexcept {
      handler_of(self).record(ComponentHandler::Kind::Begin, id, 0.0);
      return vst::kResultOk;
    },
    [](void* self, vst::ParamID id, vst::ParamValue value) noexcept {
      handler_of(self).record(ComponentHandler::Kind::Perform, id, value);
      return vst::kResultOk;
    },
    [](void* self, vst::ParamID id) noexcept {
      handler_of(self).record(ComponentHandler::Kind::End, id, 0.0);
      return vst::kResultOk;
    },
    [](void* self, std::int32_t flags) noexcept {
      handler_of(self).record_restart(flags);
      return vst::kResultOk;
    }};

// ---- IEventList ----

std::vector<vst::Event>& events_of(void* self) { return owner_of<vst::IEventListVtbl, EventList>(self).events(); }

constexpr vst::IEventListVtbl kEventListTable{
    kUnknown<vst::IEventListVtbl, EventList, vst::kIEventListIid>,
    [](void* self) noexcept { return static_cast<std::int32_t>(events_of(self).size()); },
    [](void* self, std::int32_t index, vst::Event* e) noexcept -> vst::tresult {
      const auto& events = events_of(self);
      // The negative test comes before the cast, since -1 as a size_t would be a huge index. With
      // three events, 0 to 2 are valid.
      if (e == nullptr || index < 0 || static_cast<std::size_t>(index) >= events.size()) {
        return vst::kInvalidArgument;
      }
      *e = events[static_cast<std::size_t>(index)];
      return vst::kResultOk;
    },
    [](void* self, vst::Event* e) noexcept -> vst::tresult {
      if (e == nullptr) return vst::kInvalidArgument;
      // Events stay in the order they were added; nothing sorts them by time.
      events_of(self).push_back(*e);
      return vst::kResultOk;
    }};

// ---- IParamValueQueue ----

ParamValueQueue& queue_of(void* self) { return owner_of<vst::IParamValueQueueVtbl, ParamValueQueue>(self); }

constexpr vst::IParamValueQueueVtbl kQueueTable{
    kUnknown<vst::IParamValueQueueVtbl, ParamValueQueue, vst::kIParamValueQueueIid>,
    [](void* self) noexcept { return queue_of(self).id(); },
    [](void* self) noexcept { return static_cast<std::int32_t>(queue_of(self).points().size()); },
    [](void* self, std::int32_t index, std::int32_t* offset, vst::ParamValue* value) noexcept -> vst::tresult {
      const auto& points = queue_of(self).points();
      if (offset == nullptr || value == nullptr || index < 0 || static_cast<std::size_t>(index) >= points.size()) {
        return vst::kInvalidArgument;
      }
      *offset = points[static_cast<std::size_t>(index)].offset;
      *value = points[static_cast<std::size_t>(index)].value;
      return vst::kResultOk;
    },
    [](void* self, std::int32_t offset, vst::ParamValue value, std::int32_t* index) noexcept -> vst::tresult {
      auto& points = queue_of(self).points();
      // Points are appended as they come, neither sorted by offset nor merged when an offset
      // repeats, so the new point's index is the old size.
      points.push_back({offset, value});
      if (index != nullptr) *index = static_cast<std::int32_t>(points.size() - 1);
      return vst::kResultOk;
    }};

// ---- IParameterChanges ----

ParameterChanges& changes_of(void* self) { return owner_of<vst::IParameterChangesVtbl, ParameterChanges>(self); }

constexpr vst::IParameterChangesVtbl kChangesTable{
    kUnknown<vst::IParameterChangesVtbl, ParameterChanges, vst::kIParameterChangesIid>,
    [](void* self) noexcept { return changes_of(self).count(); },
    [](void* self, std::int32_t index) noexcept -> vst::IParamValueQueue* {
      ParamValueQueue* queue = changes_of(self).at(index);
      // An index out of range gives a null queue instead of an error code, as this call has no
      // other way to report it.
      return queue != nullptr ? queue->get() : nullptr;
    },
    [](void* self, const vst::ParamID* id, std::int32_t* index) noexcept -> vst::IParamValueQueue* {
      if (id == nullptr) return nullptr;
      return changes_of(self).queue(*id, index).get();
    }};

}  // namespace

// ---- MemoryStream ----

MemoryStream::MemoryStream(std::string bytes, StreamOptions options)
    : entry_{&kStreamTable, this}, bytes_(std::move(bytes)), options_(options) {}

namespace {
// A limit of zero or less leaves the count as it is.
std::int32_t limited(std::int32_t count, std::int32_t limit) { return limit > 0 ? std::min(count, limit) : count; }
}  // namespace

vst::tresult MemoryStream::read(void* buffer, std::int32_t count, std::int32_t* done) {
  ++read_calls_;
  if (done != nullptr) *done = 0;
  // Tested after the call is counted and before the arguments, so a failed first read still shows
  // in read_calls() and leaves the position where it was. A second call reads normally.
  if (options_.fail_first_read && read_calls_ == 1) return vst::kResultFalse;
  if (buffer == nullptr || count < 0) return vst::kInvalidArgument;
  const auto size = static_cast<std::int64_t>(bytes_.size());
  // The clamp runs in 64 bits and its result lies between 0 and count, so narrowing loses nothing.
  // With 10 bytes, position 8 and count 5, 2 bytes are left; max_read 1 then makes it 1. A
  // position past the end gives 0. Short and empty reads still answer kResultOk, so the caller has
  // to look at done.
  const auto left = static_cast<std::int32_t>(std::clamp<std::int64_t>(size - position_, 0, count));
  const std::int32_t n = limited(left, options_.max_read);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  if (done != nullptr) *done = n;
  return vst::kResultOk;
}

vst::tresult MemoryStream::write(const void* buffer, std::int32_t count, std::int32_t* done) {
  ++write_calls_;
  if (done != nullptr) *done = 0;
  if (buffer == nullptr || count < 0) return vst::kInvalidArgument;
  const std::int32_t n = limited(count, options_.max_write);
  const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(n);
  // Grows the data only when the write passes its end; a write in the middle overwrites and keeps
  // the tail. After a seek to 10 in a 4-byte stream, writing 2 bytes makes 12, with bytes 4 to 9
  // filled with zeros.
  if (bytes_.size() < end) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(n));
  position_ += n;
  if (done != nullptr) *done = n;
  return vst::kResultOk;
}

vst::tresult MemoryStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
  constexpr std::int32_t kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2;
  std::int64_t base = 0;
  switch (mode) {
    case kSeekSet:
      break;
    case kSeekCur:
      base = position_;
      break;
    case kSeekEnd:
      base = static_cast<std::int64_t>(bytes_.size());
      break;
    default:
      return vst::kInvalidArgument;
  }
  // Checked before position_ changes, so a refused seek leaves the stream as it was. In 10 bytes,
  // kSeekEnd with -4 lands on 6 and with -11 is refused. Positions beyond the end are accepted.
  if (base + pos < 0) return vst::kInvalidArgument;
  position_ = base + pos;
  if (result != nullptr) *result = position_;
  return vst::kResultOk;
}

vst::tresult MemoryStream::tell(std::int64_t* pos) const {
  if (pos == nullptr) return vst::kInvalidArgument;
  *pos = position_;
  return vst::kResultOk;
}

// ---- HostApplication ----

HostApplication::HostApplication(std::u16string name) : entry_{&kHostApplicationTable, this}, name_(std::move(name)) {}

// ---- ComponentHandler ----

ComponentHandler::ComponentHandler() : entry_{&kHandlerTable, this} {}

void ComponentHandler::record(Kind kind, vst::ParamID id, double value) {
  std::lock_guard lock(mutex_);
  // The calling thread's id is kept with the edit, so a caller can check afterwards which thread
  // reported it.
  edits_.push_back({kind, id, value, std::this_thread::get_id()});
}

void ComponentHandler::record_restart(std::int32_t flags) {
  std::lock_guard lock(mutex_);
  restarts_.push_back(flags);
}

std::vector<ComponentHandler::Edit> ComponentHandler::edits() const {
  // Returns a copy made under the lock, so the caller can walk it while further edits are
  // recorded.
  std::lock_guard lock(mutex_);
  return edits_;
}

std::vector<std::int32_t> ComponentHandler::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

// ---- lists of one block ----

EventList::EventList() : entry_{&kEventListTable, this} {}

ParamValueQueue::ParamValueQueue(vst::ParamID id) : entry_{&kQueueTable, this}, id_(id) {}

ParameterChanges::ParameterChanges() : entry_{&kChangesTable, this} {}

ParamValueQueue& ParameterChanges::queue(vst::ParamID id, std::int32_t* index) {
  // The search keeps one queue per parameter id, so repeated requests add points to the same
  // queue.
  auto found = std::find_if(queues_.begin(), queues_.end(), [id](const auto& q) { return q->id() == id; });
  // insert returns an iterator to the new element that stays usable after the vector has
  // reallocated, which the index below depends on. With queues for ids 7 and 9, asking for 9 gives
  // index 1, and asking for 12 adds a queue at index 2.
  if (found == queues_.end()) found = queues_.insert(queues_.end(), std::make_unique<ParamValueQueue>(id));
  if (index != nullptr) *index = static_cast<std::int32_t>(found - queues_.begin());
  return **found;
}

ParamValueQueue* ParameterChanges::at(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= queues_.size()) return nullptr;
  return queues_[static_cast<std::size_t>(index)].get();
}

}  // namespace vst3host
