// The editor view: a reference-counted record behind one IPlugView table.
// Every call comes on the host's UI thread.

#include "host/vst3_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/saturating.h"
#include "common/log.h"
#include "host/ui_jobs.h"
#include "host/vrel_socket.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"
#include "platform/platform.h"

namespace host::vst3 {
namespace {

// ---- reference counting of our single-interface objects ----

// FUnknown and the object's own interface both give `self`.
vst::tresult answer_query(void* self, std::atomic<std::int64_t>& strong, const vst::Tuid& own,
                          const std::uint8_t* iid, void** obj) {
  if (iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
  if (!vst::same_tuid(iid, vst::kFUnknownIid) && !vst::same_tuid(iid, own)) return vst::kNoInterface;
  add_strong(strong);
  *obj = self;
  return vst::kResultOk;
}

// ---- the run-loop timer ----

// Drains the UI job queue on each tick of the host's run loop. Counted on
// its own: a host may keep it a little after it was unregistered.
struct UiTimer {
  const vst::ITimerHandlerVtbl* vtbl;
  std::atomic<std::int64_t> strong{1};
};

UiTimer& timer_of(void* self) { return *static_cast<UiTimer*>(self); }

vst::tresult timer_query(void* self, const std::uint8_t* iid, void** obj) noexcept {
  return answer_query(self, timer_of(self).strong, vst::kITimerHandlerIid, iid, obj);
}
std::uint32_t timer_add_ref(void* self) noexcept { return add_strong(timer_of(self).strong); }
std::uint32_t timer_release(void* self) noexcept { return release_strong(&timer_of(self)); }

void on_timer(void*) noexcept { run_ui_jobs(); }

constexpr vst::ITimerHandlerVtbl kTimerVtbl{{timer_query, timer_add_ref, timer_release}, on_timer};

vst::ITimerHandler* as_handler(UiTimer* timer) { return reinterpret_cast<vst::ITimerHandler*>(timer); }

// ---- the view record ----

struct ViewRecord;
struct ViewEntry {
  const void* vtbl;
  ViewRecord* owner;
};

struct ViewRecord {
  explicit ViewRecord(std::shared_ptr<HostEngine> held)
      : engine(std::move(held)),
        width(engine->descriptor().editor_width),
        height(engine->descriptor().editor_height) {}
  ~ViewRecord();
  ViewRecord(const ViewRecord&) = delete;
  ViewRecord& operator=(const ViewRecord&) = delete;

  std::atomic<std::int64_t> strong{1};
  ViewEntry entry{};
  std::shared_ptr<HostEngine> engine;
  // In use while work with the editor runs; finding it in use means a host
  // call re-entered from inside that work.
  bool editor_in_use = false;
  std::optional<EditorHandle> editor;
  // Changed without calling out, so no re-entrant call can meet it half set.
  vst::IPlugFrame* frame = nullptr;
  std::uint32_t width;
  std::uint32_t height;
  // The host's run loop the timer is registered with, one reference each.
  vst::IRunLoop* run_loop = nullptr;
  UiTimer* timer = nullptr;
};

ViewRecord& view_of(void* self) { return *static_cast<ViewEntry*>(self)->owner; }

class EditorSlot {
 public:
  explicit EditorSlot(ViewRecord& rec) : rec_(rec) {
    if (rec_.editor_in_use) throw std::logic_error("the editor view's editor slot is already in use");
    rec_.editor_in_use = true;
  }
  ~EditorSlot() { rec_.editor_in_use = false; }
  EditorSlot(const EditorSlot&) = delete;
  EditorSlot& operator=(const EditorSlot&) = delete;

  std::optional<EditorHandle>& operator*() const { return rec_.editor; }

 private:
  ViewRecord& rec_;
};

// Where no pump window wakes the UI job queue, the host's run loop, offered
// through its frame, drains it instead.
void start_ui_timer(ViewRecord& rec) {
  if (rec.run_loop != nullptr || rec.frame == nullptr) return;
  void* found = nullptr;
  if (rec.frame->vtbl->unknown.query_interface(rec.frame, vst::kIRunLoopIid.data(), &found) != vst::kResultOk ||
      found == nullptr) {
    return;
  }
  auto* loop = static_cast<vst::IRunLoop*>(found);
  auto* timer = new UiTimer{&kTimerVtbl};
  if (loop->vtbl->register_timer(loop, as_handler(timer), kUiTimerPeriodMs) != vst::kResultOk) {
    timer_release(timer);
    loop->vtbl->unknown.release(loop);
    return;
  }
  rec.run_loop = loop;
  rec.timer = timer;
}

void stop_ui_timer(ViewRecord& rec) {
  vst::IRunLoop* loop = std::exchange(rec.run_loop, nullptr);
  UiTimer* timer = std::exchange(rec.timer, nullptr);
  if (loop == nullptr) return;
  loop->vtbl->unregister_timer(loop, as_handler(timer));
  loop->vtbl->unknown.release(loop);
  timer_release(timer);
}

ViewRecord::~ViewRecord() {
  // The editor's own work is still on the stack: going on would free what
  // it is using.
  if (editor_in_use) fatal("the editor view was released from inside its editor's work");
  stop_ui_timer(*this);
  editor.reset();
  if (frame != nullptr) frame->vtbl->unknown.release(frame);
}

// ---- sizes ----

// Differences and sums of rect edges are taken in 64 bits: in 32 they can
// overflow and come out with the wrong sign.
std::uint32_t extent(std::int32_t from, std::int32_t to) {
  return static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{to} - from, 0));
}

std::int32_t to_edge(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::uint64_t scaled(std::uint32_t size, double factor) {
  return static_cast<std::uint64_t>(std::clamp(common::round_half_away(size * factor), 0.0, 4294967295.0));
}

// Whether the minimum size has the default size's shape, so that resizing
// may keep that shape without going below the minimum.
bool keeps_aspect(const ProductDescriptor& d) {
  if (d.editor_width == 0 || d.editor_height == 0) return false;
  const std::uint64_t a = std::uint64_t{d.editor_min_width} * d.editor_height;
  const std::uint64_t b = std::uint64_t{d.editor_min_height} * d.editor_width;
  return (a > b ? a - b : b - a) <= std::max(d.editor_width, d.editor_height);
}

bool is_native_type(const char* type) { return type != nullptr && type == platform::kNativeViewType; }

// ---- FUnknown ----

vst::tresult view_query(void* self, const std::uint8_t* iid, void** obj) noexcept {
  return answer_query(self, view_of(self).strong, vst::kIPlugViewIid, iid, obj);
}
std::uint32_t view_add_ref(void* self) noexcept { return add_strong(view_of(self).strong); }
std::uint32_t view_release(void* self) noexcept { return release_strong(&view_of(self)); }

// ---- IPlugView ----

vst::tresult is_platform_type_supported(void*, const char* type) noexcept {
  return is_native_type(type) ? vst::kResultOk : vst::kResultFalse;
}

vst::tresult attached(void* self, void* parent, const char* type) noexcept {
  if (!is_native_type(type)) return vst::kResultFalse;
  ViewRecord& rec = view_of(self);
  ui_pump_attach();
  start_ui_timer(rec);
  remember_parent_window(parent);
  return guard_host_call("IPlugView::attached", vst::kInternalError, [&] {
    auto editor = attach_editor(parent, rec.engine, rec.width, rec.height);
    if (!editor) {
      common::log_error(kShellTarget, "vst3 editor attach failed", {{"error", editor.error()}});
      return vst::kResultFalse;
    }
    // The new editor is open before the old one goes, so the engine's
    // count of open editors never touches 0 in between.
    std::optional<EditorHandle> previous;
    {
      EditorSlot slot(rec);
      previous = std::exchange(*slot, std::move(*editor));
    }
    // Released with the slot free: closing a window may bring host calls.
    previous.reset();
    return vst::kResultOk;
  });
}

vst::tresult removed(void* self) noexcept {
  ViewRecord& rec = view_of(self);
  stop_ui_timer(rec);
  return guard_host_call("IPlugView::removed", vst::kInternalError, [&] {
    std::optional<EditorHandle> editor;
    {
      EditorSlot slot(rec);
      editor = std::exchange(*slot, std::nullopt);
    }
    // Closed with the slot free: closing a window may bring host calls.
    editor.reset();
    return vst::kResultOk;
  });
}

vst::tresult not_handled(void*, char16_t, std::int16_t, std::int16_t) noexcept { return vst::kResultFalse; }
vst::tresult on_wheel(void*, float) noexcept { return vst::kResultFalse; }

vst::tresult get_size(void* self, vst::ViewRect* rect) noexcept {
  if (rect == nullptr) return vst::kInvalidArgument;
  const ViewRecord& rec = view_of(self);
  *rect = vst::ViewRect{0, 0, to_edge(rec.width), to_edge(rec.height)};
  return vst::kResultOk;
}

vst::tresult on_size(void* self, vst::ViewRect* rect) noexcept {
  if (rect == nullptr) return vst::kInvalidArgument;
  ViewRecord& rec = view_of(self);
  rec.width = extent(rect->left, rect->right);
  rec.height = extent(rect->top, rect->bottom);
  return guard_host_call("IPlugView::onSize", vst::kInternalError, [&] {
    EditorSlot slot(rec);
    if (*slot) resize_editor(**slot, rec.width, rec.height);
    return vst::kResultOk;
  });
}

vst::tresult on_focus(void*, vst::TBool) noexcept { return vst::kResultOk; }

vst::tresult set_frame(void* self, vst::IPlugFrame* frame) noexcept {
  if (frame != nullptr) frame->vtbl->unknown.add_ref(frame);
  vst::IPlugFrame* previous = std::exchange(view_of(self).frame, frame);
  if (previous != nullptr) previous->vtbl->unknown.release(previous);
  return vst::kResultOk;
}

vst::tresult can_resize(void*) noexcept { return vst::kResultOk; }

vst::tresult check_size_constraint(void* self, vst::ViewRect* rect) noexcept {
  if (rect == nullptr) return vst::kInvalidArgument;
  const ProductDescriptor& d = view_of(self).engine->descriptor();
  std::uint64_t w = std::max(extent(rect->left, rect->right), d.editor_min_width);
  std::uint64_t h = std::max(extent(rect->top, rect->bottom), d.editor_min_height);
  if (keeps_aspect(d)) {
    const double factor = std::max(static_cast<double>(w) / d.editor_width, static_cast<double>(h) / d.editor_height);
    w = scaled(d.editor_width, factor);
    h = scaled(d.editor_height, factor);
  }
  rect->right = to_edge(rect->left + static_cast<std::int64_t>(w));
  rect->bottom = to_edge(rect->top + static_cast<std::int64_t>(h));
  return vst::kResultOk;
}

constexpr vst::IPlugViewVtbl kViewVtbl{{view_query, view_add_ref, view_release},
                                       is_platform_type_supported,
                                       attached,
                                       removed,
                                       on_wheel,
                                       not_handled,
                                       not_handled,
                                       get_size,
                                       on_size,
                                       on_focus,
                                       set_frame,
                                       can_resize,
                                       check_size_constraint};

}  // namespace

vst::IPlugView* create_editor_view(std::shared_ptr<HostEngine> engine) {
  auto* rec = new ViewRecord(std::move(engine));
  rec->entry = ViewEntry{&kViewVtbl, rec};
  return reinterpret_cast<vst::IPlugView*>(&rec->entry);
}

vst::IPlugView* editor_view_for(std::shared_ptr<HostEngine> engine, const char* name, bool shown) {
  if (!shown || name == nullptr || std::string_view(name) != kEditorViewName) return nullptr;
  if (start_vrel_socket() == nullptr) return nullptr;
  return create_editor_view(std::move(engine));
}

void install_attached_editor(vst::IPlugView* view, EditorHandle editor) {
  ViewRecord& rec = view_of(view);
  std::optional<EditorHandle> previous;
  {
    EditorSlot slot(rec);
    previous = std::exchange(*slot, std::move(editor));
  }
}

}  // namespace host::vst3
