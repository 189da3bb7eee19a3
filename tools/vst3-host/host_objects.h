#pragma once
// The host's side of the objects a plug-in calls back into: a memory byte
// stream, the host application, a component handler that records edits, and
// the event and parameter-change lists of one block. Each is built from an
// explicit table of operations, as the plug-in's objects are.
//
// The host owns these objects; the plug-in's addRef and release only count,
// so a test can check that every reference it took was given back.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/vst3_abi.h"

namespace vst3host {

// An interface pointer the plug-in sees (its first word is the table) and
// the way back to the object behind it.
template <class Vtbl, class Owner>
struct Entry {
  const Vtbl* vtbl;
  Owner* owner;
};

class Counted {
 public:
  Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  // References the plug-in holds beyond the host's own one.
  std::uint32_t refs_held() const { return refs_.load() - 1; }
  std::uint32_t add_ref() { return ++refs_; }
  std::uint32_t release() { return --refs_; }

 private:
  std::atomic<std::uint32_t> refs_{1};
};

struct StreamOptions {
  // Bytes handed over per read or write call; 0 is no limit.
  std::int32_t max_read = 0;
  std::int32_t max_write = 0;
  // The first read answers kResultFalse and reads nothing.
  bool fail_first_read = false;
};

class MemoryStream : public Counted {
 public:
  explicit MemoryStream(std::string bytes = {}, StreamOptions options = {});

  vst::IBStream* get() { return reinterpret_cast<vst::IBStream*>(&entry_); }
  const std::string& bytes() const { return bytes_; }
  int read_calls() const { return read_calls_; }
  int write_calls() const { return write_calls_; }

  // The operations behind the table.
  vst::tresult read(void* buffer, std::int32_t count, std::int32_t* done);
  vst::tresult write(const void* buffer, std::int32_t count, std::int32_t* done);
  vst::tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result);
  vst::tresult tell(std::int64_t* pos) const;

 private:
  Entry<vst::IBStreamVtbl, MemoryStream> entry_;
  std::string bytes_;
  std::int64_t position_ = 0;
  StreamOptions options_;
  int read_calls_ = 0;
  int write_calls_ = 0;
};

class HostApplication : public Counted {
 public:
  explicit HostApplication(std::u16string name = u"trelk-vst3-host");

  vst::FUnknown* get() { return reinterpret_cast<vst::FUnknown*>(&entry_); }
  const std::u16string& name() const { return name_; }

 private:
  Entry<vst::IHostApplicationVtbl, HostApplication> entry_;
  std::u16string name_;
};

class ComponentHandler : public Counted {
 public:
  enum class Kind { Begin, Perform, End };
  struct Edit {
    Kind kind;
    vst::ParamID id;
    double value;  // perform only
    std::thread::id thread;
  };

  ComponentHandler();

  vst::IComponentHandler* get() { return reinterpret_cast<vst::IComponentHandler*>(&entry_); }
  std::vector<Edit> edits() const;
  std::vector<std::int32_t> restarts() const;

  void record(Kind kind, vst::ParamID id, double value);
  void record_restart(std::int32_t flags);

 private:
  Entry<vst::IComponentHandlerVtbl, ComponentHandler> entry_;
  mutable std::mutex mutex_;
  std::vector<Edit> edits_;
  std::vector<std::int32_t> restarts_;
};

class EventList : public Counted {
 public:
  EventList();

  vst::IEventList* get() { return reinterpret_cast<vst::IEventList*>(&entry_); }
  std::vector<vst::Event>& events() { return events_; }

 private:
  Entry<vst::IEventListVtbl, EventList> entry_;
  std::vector<vst::Event> events_;
};

class ParamValueQueue : public Counted {
 public:
  struct Point {
    std::int32_t offset;
    double value;
  };

  explicit ParamValueQueue(vst::ParamID id);

  vst::IParamValueQueue* get() { return reinterpret_cast<vst::IParamValueQueue*>(&entry_); }
  vst::ParamID id() const { return id_; }
  std::vector<Point>& points() { return points_; }

 private:
  Entry<vst::IParamValueQueueVtbl, ParamValueQueue> entry_;
  vst::ParamID id_;
  std::vector<Point> points_;
};

class ParameterChanges : public Counted {
 public:
  ParameterChanges();

  vst::IParameterChanges* get() { return reinterpret_cast<vst::IParameterChanges*>(&entry_); }
  // The queue of the parameter, added at the end when it has none yet.
  ParamValueQueue& queue(vst::ParamID id, std::int32_t* index = nullptr);
  std::int32_t count() const { return static_cast<std::int32_t>(queues_.size()); }
  ParamValueQueue* at(std::int32_t index);
  void clear() { queues_.clear(); }

 private:
  Entry<vst::IParameterChangesVtbl, ParameterChanges> entry_;
  // Boxed: the plug-in keeps queue pointers while the list grows.
  std::vector<std::unique_ptr<ParamValueQueue>> queues_;
};

}  // namespace vst3host
