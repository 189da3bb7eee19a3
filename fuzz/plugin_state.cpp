// The host's saved state on its whole way in: bytes in an in-memory stream
// handed to the instance's IComponent::setState, read by the strict state
// reader and restored into the host engine and the editor session. A state
// the instance took must save, and the saved bytes must restore to the same
// bytes again.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/vst3_abi.h"
#include "host/vst3_internal.h"
#include "plugins/plinthwork-norb44/definition.h"

namespace fuzz_plugin_state {

namespace {

namespace vst = ::vst;

// A host's memory stream: reads what it was given, collects what is written.
struct MemoryStream {
  static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }
  static vst::tresult query(void*, const std::uint8_t*, void** obj) noexcept {
    *obj = nullptr;
    return vst::kNoInterface;
  }
  static std::uint32_t one(void*) noexcept { return 1; }
  static vst::tresult read(void* self, void* buffer, std::int32_t asked, std::int32_t* got) noexcept {
    MemoryStream& stream = of(self);
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(asked, 0)), stream.input.size() - stream.position);
    if (count > 0) std::memcpy(buffer, stream.input.data() + stream.position, count);
    stream.position += count;
    if (got != nullptr) *got = static_cast<std::int32_t>(count);
    return vst::kResultOk;
  }
  static vst::tresult write(void* self, void* buffer, std::int32_t count, std::int32_t* written) noexcept {
    if (count < 0) return vst::kInvalidArgument;
    of(self).output.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    if (written != nullptr) *written = count;
    return vst::kResultOk;
  }
  static vst::tresult seek(void*, std::int64_t, std::int32_t, std::int64_t*) noexcept { return vst::kResultFalse; }
  static vst::tresult tell(void* self, std::int64_t* pos) noexcept {
    if (pos != nullptr) *pos = static_cast<std::int64_t>(of(self).position);
    return vst::kResultOk;
  }
  static constexpr vst::IBStreamVtbl kVtbl{{query, one, one}, read, write, seek, tell};

  explicit MemoryStream(std::string_view bytes) : input(bytes) {}
  vst::IBStream* as_stream() { return reinterpret_cast<vst::IBStream*>(this); }

  const vst::IBStreamVtbl* vtbl = &kVtbl;
  std::string_view input;
  std::size_t position = 0;
  std::string output;
};

// One instance for the process, set up as a host sets one up.
vst::Interface<vst::IComponentVtbl>* the_component() {
  static vst::Interface<vst::IComponentVtbl>* component = [] {
    vst::FUnknown* unknown = host::vst3::create_component(norb44::definition());
    void* found = nullptr;
    fuzz::require(unknown->vtbl->query_interface(unknown, vst::kIComponentIid.data(), &found) == vst::kResultOk,
                  "the instance answers IComponent");
    auto* made = static_cast<vst::Interface<vst::IComponentVtbl>*>(found);
    fuzz::require(made->vtbl->initialize(made, nullptr) == vst::kResultOk, "the instance initializes");
    return made;
  }();
  return component;
}

vst::tresult set_state(std::string_view bytes) {
  auto* component = the_component();
  MemoryStream stream(bytes);
  return component->vtbl->set_state(component, stream.as_stream());
}

std::string get_state() {
  auto* component = the_component();
  MemoryStream stream({});
  fuzz::require(component->vtbl->get_state(component, stream.as_stream()) == vst::kResultOk,
                "a restored state saves");
  return stream.output;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (set_state(fuzz::text_of(data, size)) != vst::kResultOk) return 0;
  const std::string saved = get_state();
  // A state already in its saved form has just been restored and saved.
  if (saved == fuzz::text_of(data, size)) return 0;
  fuzz::require(set_state(saved) == vst::kResultOk, "a saved state restores");
  fuzz::require(get_state() == saved, "saving a restored saved state gives the same bytes");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"plugin_state", test_one_input, nullptr});

}  // namespace fuzz_plugin_state
