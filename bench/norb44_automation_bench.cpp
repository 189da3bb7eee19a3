// The module under host automation, as scripts/bench automation runs it:
// the dense series (every parameter moved every block at the block sizes
// and rates hosts run, bench/norb44_dense_series.h), then a busy project's
// instances in one process (bench/norb44_instances_series.h), each beside
// the reference synthesizer's whole process run at once on the same core.
// Everything runs pinned to one core, the workers with it.
//
//   trelk_norb44_automation_bench [--cpu N] [--whole SCRIPT] [--only dense|instances]
//
// --cpu names the core (by default the last this process may run on);
// --whole names bench/synthv1-process-rtf; TRELK_BENCH_SECONDS shortens
// every run.

#include <sched.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "bench/norb44_dense_series.h"
#include "bench/norb44_instances_series.h"
#include "bench/paired_reference.h"
#include "bench/process_clock.h"
#include "bench/watched_engines.h"
#include "tools/vst3-host/host_commands.h"

int main(int argc, char** argv) {
  int cpu = -1;
  std::string whole_script;
  std::string_view only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    const auto core = vst3host::parse_number<int>(value);
    if (name == "--cpu" && core && *core >= 0 && *core < CPU_SETSIZE) {
      cpu = *core;
    } else if (name == "--whole" && !value.empty()) {
      whole_script = value;
    } else if (name == "--only" && (value == "dense" || value == "instances")) {
      only = value;
    } else {
      cpu = -2;
      break;
    }
  }
  if (cpu == -2 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: trelk_norb44_automation_bench [--cpu N] [--whole SCRIPT] [--only dense|instances]\n");
    return 2;
  }
  // Before any instance: its worker, and every thread the module starts,
  // inherit the core.
  const cpu_set_t allowed = bench::allowed_cores();
  if (!bench::pin_to_core(cpu, allowed)) return 1;
  std::printf("pinned to core %d (this process was given %s), its worker threads with it\n", cpu,
              bench::core_list(allowed).c_str());
  std::optional<bench::WholeReference> reference;
  if (!whole_script.empty()) reference.emplace(whole_script, cpu);
  const bench::WatchedEngines watched;
  if (only.empty() || only == "dense") bench::norb44_dense_series(watched, reference);
  if (only.empty() || only == "instances") bench::norb44_instances_series(watched, reference);
  return 0;
}
