#pragma once
// Owning references to interfaces the other side of the VST3 boundary
// implemented: one reference held, released when the holder goes.

#include <utility>

#include "host/vst3_abi.h"

namespace vst3host {

template <class Vtbl>
class Ref {
 public:
  using Iface = vst::Interface<Vtbl>;

  Ref() = default;
  // Takes over a reference the caller already holds (createInstance,
  // queryInterface and GetPluginFactory hand out one each).
  static Ref adopt(void* iface) {
    Ref ref;
    ref.iface_ = static_cast<Iface*>(iface);
    return ref;
  }
  Ref(const Ref& other) : iface_(other.iface_) {
    if (iface_ != nullptr) vst::unknown_of(iface_).add_ref(iface_);
  }
  Ref(Ref&& other) noexcept : iface_(std::exchange(other.iface_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(iface_, other.iface_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (Iface* iface = std::exchange(iface_, nullptr)) vst::unknown_of(iface).release(iface);
  }

  Iface* get() const { return iface_; }
  // The operations; each takes get() as its first argument.
  const Vtbl& ops() const { return *iface_->vtbl; }
  explicit operator bool() const { return iface_ != nullptr; }

 private:
  Iface* iface_ = nullptr;
};

// Asks any interface of an object for another one; an empty reference when
// the object refuses (its answer goes to `answer` when given).
template <class Vtbl>
Ref<Vtbl> query(void* from, const vst::Tuid& iid, vst::tresult* answer = nullptr) {
  void* found = nullptr;
  const vst::tresult r = vst::unknown_of(from).query_interface(from, iid.data(), &found);
  if (answer != nullptr) *answer = r;
  if (r != vst::kResultOk || found == nullptr) return {};
  return Ref<Vtbl>::adopt(found);
}

using FactoryRef = Ref<vst::IPluginFactoryVtbl>;
using Factory2Ref = Ref<vst::IPluginFactory2Vtbl>;
using Factory3Ref = Ref<vst::IPluginFactory3Vtbl>;
using ComponentRef = Ref<vst::IComponentVtbl>;
using ProcessorRef = Ref<vst::IAudioProcessorVtbl>;
using ControllerRef = Ref<vst::IEditControllerVtbl>;
using ContextRequirementsRef = Ref<vst::IProcessContextRequirementsVtbl>;
using MidiMappingRef = Ref<vst::IMidiMappingVtbl>;
using NoteExpressionRef = Ref<vst::INoteExpressionControllerVtbl>;
using PhysicalMappingRef = Ref<vst::INoteExpressionPhysicalUIMappingVtbl>;

// A new instance of the class, served through the asked interface; the
// factory's answer goes to `answer` when given.
template <class Vtbl>
Ref<Vtbl> create_instance(const FactoryRef& factory, const vst::Tuid& class_id, const vst::Tuid& iid,
                          vst::tresult* answer = nullptr) {
  void* obj = nullptr;
  const vst::tresult r = factory.ops().create_instance(factory.get(), reinterpret_cast<const char*>(class_id.data()),
                                                       reinterpret_cast<const char*>(iid.data()), &obj);
  if (answer != nullptr) *answer = r;
  if (r != vst::kResultOk || obj == nullptr) return {};
  return Ref<Vtbl>::adopt(obj);
}

}  // namespace vst3host
