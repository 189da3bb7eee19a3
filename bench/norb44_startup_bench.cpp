// An instance's start as a host sees it, through the built module: the
// factory's createInstance, initialize, setupProcessing, setActive and
// setProcessing, and the first 256-frame block at 48 kHz, in wall time.
// Each run is a fresh process (this program again, with --child), as a
// host starting with a project; in each, a second instance starts beside
// the first. Prints the median of the runs per step, then how often the
// module's worker threads woke while the instance sat idle: with a host
// processing silent blocks in real time, and with a host not processing.
// Last, in the last run, up to eight instances in one process: the resident
// memory each further instance adds, and the thread CPU time of a silent
// block per instance with 1, 2, 4 and 8 of them processing in turn; then
// sixteen instances, each with eight parameters automated every block,
// processed in real time: the CPU share of one core their worker threads
// take, in all and for the busiest of them.
//
//   trelk_norb44_startup_bench [--module PATH] [--runs N] [--idle SECONDS]

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module_loader.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::int32_t kFrames = 256;
constexpr std::string_view kWorkerName = "norb44-materials";
// A project with many instances opens quickly: the first instance pays for
// what a process shares, each further one only for its own.
constexpr double kFirstGoalMs = 50.0;
constexpr double kFurtherGoalMs = 15.0;
// The instance counts of the scaling rows, and the blocks each processes.
constexpr std::array<std::size_t, 4> kInstanceCounts = {1, 2, 4, 8};
constexpr int kScalingBlocks = 4000;
// A busy project: this many instances, each moving this many parameters in
// every block (the process bench's eight), for this long in real time.
constexpr std::size_t kAutomatedInstances = 16;
constexpr std::array<vst::ParamID, 8> kAutomated = {3, 16, 30, 45, 60, 77, 101, 120};
constexpr double kAutomatedSeconds = 3.0;
// The workers' share of one core in all that such a project may take.
constexpr double kAutomatedWorkerGoal = 0.25;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One started instance and the process data of its blocks (silent, no
// events, the transport stopped).
struct Started {
  vst3host::ComponentRef component;
  vst3host::ProcessorRef processor;
  vst3host::EventList events;
  vst3host::ParameterChanges changes;
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  std::array<void*, 2> channels{left.data(), right.data()};
  vst::AudioBusBuffers bus{2, 0, channels.data()};
  vst::ProcessContext context{};
  vst::ProcessData data{};

  bool process() {
    data.symbolic_sample_size = vst::kSample32;
    data.num_samples = kFrames;
    data.num_outputs = 1;
    data.outputs = &bus;
    data.input_events = events.get();
    data.input_parameter_changes = changes.get();
    context.sample_rate = kRate;
    data.process_context = &context;
    return processor.ops().process(processor.get(), &data) == vst::kResultOk;
  }
};

// create, initialize, setupProcessing, setActive + setProcessing, first
// block; milliseconds.
using StepTimes = std::array<double, 5>;
constexpr std::array<const char*, 5> kStepNames = {"createInstance", "initialize", "setupProcessing",
                                                   "setActive+setProcessing", "first block"};

bool start_instance(const vst3host::FactoryRef& factory, vst3host::HostApplication& app, Started& s,
                    StepTimes& times) {
  const auto class_id = vst3host::audio_class_id(factory);
  if (!class_id) return false;
  auto t = Clock::now();
  s.component = vst3host::create_instance<vst::IComponentVtbl>(factory, *class_id, vst::kIComponentIid);
  if (!s.component) return false;
  s.processor = vst3host::query<vst::IAudioProcessorVtbl>(s.component.get(), vst::kIAudioProcessorIid);
  if (!s.processor) return false;
  times[0] = ms_since(t);
  t = Clock::now();
  s.component.ops().initialize(s.component.get(), app.get());
  times[1] = ms_since(t);
  t = Clock::now();
  vst::ProcessSetup setup{0, vst::kSample32, kFrames, kRate};
  if (s.processor.ops().setup_processing(s.processor.get(), &setup) != vst::kResultOk) return false;
  times[2] = ms_since(t);
  t = Clock::now();
  s.component.ops().set_active(s.component.get(), 1);
  s.processor.ops().set_processing(s.processor.get(), 1);
  times[3] = ms_since(t);
  t = Clock::now();
  const bool ok = s.process();
  times[4] = ms_since(t);
  return ok;
}

void stop_instance(Started& s) {
  s.processor.ops().set_processing(s.processor.get(), 0);
  s.component.ops().set_active(s.component.get(), 0);
  s.component.ops().terminate(s.component.get());
}

// Each worker thread's line of /proc/self/task/<id>/`file`.
template <class Read>
void for_each_worker(const char* file, Read read) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != kWorkerName.substr(0, 15)) continue;
    std::ifstream in(task.path() / file);
    read(in);
  }
}

// The workers' context switches so far: each sleep one wakes from is one.
std::optional<long> worker_switches() {
  std::optional<long> total;
  for_each_worker("status", [&](std::ifstream& status) {
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
      for (const std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        if (line.starts_with(key)) switches += std::atol(line.c_str() + key.size());
      }
    }
    total = total.value_or(0) + switches;
  });
  return total;
}

// Each worker thread's time on a CPU so far, in seconds (the scheduler's
// own nanosecond count, finer than the tick-rounded stat times).
std::vector<double> worker_cpu_seconds() {
  std::vector<double> seconds;
  for_each_worker("schedstat", [&](std::ifstream& schedstat) {
    unsigned long long ns = 0;
    schedstat >> ns;
    seconds.push_back(static_cast<double>(ns) * 1e-9);
  });
  return seconds;
}

// The process's resident bytes now.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Beside `first`, instances up to the largest count, each started as the
// others were: prints "memory" with the resident bytes each further one
// added, then "scale" with the microseconds of thread CPU time per
// instance and block for each count.
bool report_scaling(const vst3host::FactoryRef& factory, vst3host::HostApplication& app, Started& first) {
  std::vector<std::unique_ptr<Started>> more;
  std::vector<Started*> all{&first};
  std::printf("memory");
  while (all.size() < kInstanceCounts.back()) {
    const long before = resident_bytes();
    auto s = std::make_unique<Started>();
    StepTimes ignored{};
    if (!start_instance(factory, app, *s, ignored)) return false;
    for (int i = 0; i < 16; ++i) s->process();
    std::printf(" %ld", resident_bytes() - before);
    all.push_back(s.get());
    more.push_back(std::move(s));
  }
  std::printf("\nscale");
  for (const std::size_t count : kInstanceCounts) {
    const double start = thread_cpu_seconds();
    for (int b = 0; b < kScalingBlocks; ++b)
      for (std::size_t k = 0; k < count; ++k) all[k]->process();
    const double cpu = thread_cpu_seconds() - start;
    std::printf(" %.4f", cpu / static_cast<double>(kScalingBlocks * count) * 1e6);
  }
  std::printf("\n");
  for (auto& s : more) stop_instance(*s);
  return true;
}

// Beside `first`, instances up to kAutomatedInstances, every one moving
// its eight parameters in every block, processed in turn at the pace of
// real time. Prints "automated" with the workers' CPU seconds per second
// in all, the most of any one worker, and how many workers there were.
bool report_automation(const vst3host::FactoryRef& factory, vst3host::HostApplication& app, Started& first) {
  std::vector<std::unique_ptr<Started>> more;
  std::vector<Started*> all{&first};
  while (all.size() < kAutomatedInstances) {
    auto s = std::make_unique<Started>();
    StepTimes ignored{};
    if (!start_instance(factory, app, *s, ignored)) return false;
    all.push_back(s.get());
    more.push_back(std::move(s));
  }
  for (Started* s : all) {
    for (const vst::ParamID id : kAutomated) s->changes.queue(id).points().reserve(1);
  }
  const auto move_parameters = [&](std::uint64_t block) {
    for (std::size_t k = 0; k < all.size(); ++k) {
      for (std::size_t i = 0; i < kAutomated.size(); ++i) {
        auto& points = all[k]->changes.queue(kAutomated[i]).points();
        points.clear();
        const double phase = 0.05 * static_cast<double>(block) + static_cast<double>(i + 8 * k);
        points.push_back({0, 0.5 + 0.4 * std::sin(phase)});
      }
    }
  };
  const auto block = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrames / kRate));
  const auto play = [&](double seconds, std::uint64_t& count) {
    auto next = Clock::now();
    const auto end = next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      move_parameters(count++);
      for (Started* s : all) s->process();
      next += block;
      std::this_thread::sleep_until(next);
    }
  };
  std::uint64_t blocks = 0;
  // Settled first: the start-up's own rounds are not counted.
  play(0.5, blocks);
  const std::vector<double> before = worker_cpu_seconds();
  const auto start = Clock::now();
  play(kAutomatedSeconds, blocks);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const std::vector<double> after = worker_cpu_seconds();
  for (Started* s : all) s->changes.clear();
  for (auto& s : more) stop_instance(*s);
  if (before.size() != after.size()) return false;
  double total = 0.0;
  double most = 0.0;
  for (std::size_t w = 0; w < after.size(); ++w) {
    total += after[w] - before[w];
    most = std::max(most, after[w] - before[w]);
  }
  std::printf("automated %.4f %.4f %zu\n", total / wall, most / wall, after.size());
  return true;
}

// The child: two instances started one after the other, each step timed;
// then, with --idle, the first sits idle. Prints "times" and the ten
// figures, then "idle <processing wakes> <stopped wakes>".
int child(const std::filesystem::path& module_path, double idle_seconds) {
  const auto load_start = Clock::now();
  auto module = vst3host::Module::open(module_path);
  if (!module) {
    std::fprintf(stderr, "%s\n", module.error().c_str());
    return 1;
  }
  const vst3host::FactoryRef factory = module->factory();
  const double load = ms_since(load_start);
  vst3host::HostApplication app;
  Started first;
  Started second;
  StepTimes a{};
  StepTimes b{};
  if (!start_instance(factory, app, first, a) || !start_instance(factory, app, second, b)) return 1;
  std::printf("times %.3f", load);
  for (double v : a) std::printf(" %.3f", v);
  for (double v : b) std::printf(" %.3f", v);
  std::printf("\n");
  stop_instance(second);
  if (idle_seconds > 0.0) {
    // A few blocks for the start-up's own work to settle.
    for (int i = 0; i < 16; ++i) first.process();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto block = std::chrono::duration<double>(kFrames / kRate);
    const auto before = worker_switches();
    auto next = Clock::now();
    const auto end = next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idle_seconds));
    while (Clock::now() < end) {
      first.process();
      next += std::chrono::duration_cast<Clock::duration>(block);
      std::this_thread::sleep_until(next);
    }
    const auto middle = worker_switches();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    const auto after = worker_switches();
    if (before && middle && after) std::printf("idle %ld %ld\n", *middle - *before, *after - *middle);
    if (!report_scaling(factory, app, first)) return 1;
    if (!report_automation(factory, app, first)) return 1;
  }
  stop_instance(first);
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The child's "automated" line.
void print_automation(const std::string& lines) {
  const auto at = lines.find("automated ");
  double total = 0.0;
  double most = 0.0;
  std::size_t workers = 0;
  if (at == std::string::npos ||
      std::sscanf(lines.c_str() + at, "automated %lf %lf %zu", &total, &most, &workers) != 3) {
    return;
  }
  std::printf("%zu instances, %zu parameters each automated every block, %.0f s in real time:\n",
              kAutomatedInstances, kAutomated.size(), kAutomatedSeconds);
  std::printf("  workers: %zu, CPU of one core in all %.1f %%, the busiest %.1f %%; goal at most %.0f %% in all, %s\n",
              workers, total * 100.0, most * 100.0, kAutomatedWorkerGoal * 100.0,
              total <= kAutomatedWorkerGoal ? "met" : "missed");
}

// Runs this program as a child and reads its lines.
std::optional<std::string> run_child(const std::string& self, const std::string& module, double idle) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const std::string idle_text = std::to_string(idle);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execl(self.c_str(), self.c_str(), "--child", module.c_str(), idle_text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The child's "memory" and "scale" lines as a table.
void print_scaling(const std::string& lines) {
  std::vector<double> memory;
  std::vector<double> scale;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::vector<double>* into = name == "memory" ? &memory : name == "scale" ? &scale : nullptr;
    if (into == nullptr) continue;
    for (double v = 0.0; words >> v;) into->push_back(v);
  }
  if (!memory.empty()) {
    std::printf("resident bytes per further instance (median of %zu): %.0f\n", memory.size(), median(memory));
  }
  if (scale.size() == kInstanceCounts.size()) {
    std::printf("silent block per instance, thread CPU (us):");
    for (std::size_t k = 0; k < scale.size(); ++k) std::printf("  %zu: %.3f", kInstanceCounts[k], scale[k]);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string module = TRELK_MODULE_PATH;
  int runs = 10;
  double idle = 3.0;
  if (argc == 4 && std::string_view(argv[1]) == "--child") return child(argv[2], std::atof(argv[3]));
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--module") {
      module = argv[i + 1];
    } else if (name == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (name == "--idle") {
      idle = std::max(0.0, std::atof(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--module PATH] [--runs N] [--idle SECONDS]\n", argv[0]);
      return 2;
    }
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::array<double, 11>> rows;
  std::optional<std::pair<long, long>> wakes;
  std::string scaling;
  for (int r = 0; r < runs; ++r) {
    // The idle figures come from the last run only.
    const auto out = run_child(self, module, r + 1 == runs ? idle : 0.0);
    if (!out) {
      std::fprintf(stderr, "run %d failed\n", r + 1);
      return 1;
    }
    std::array<double, 11> row{};
    long processing = 0;
    long stopped = 0;
    if (std::sscanf(out->c_str(), "times %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &row[0], &row[1], &row[2],
                    &row[3], &row[4], &row[5], &row[6], &row[7], &row[8], &row[9], &row[10]) != 11) {
      std::fprintf(stderr, "run %d: no figures\n", r + 1);
      return 1;
    }
    rows.push_back(row);
    if (const auto at = out->find("idle "); at != std::string::npos &&
        std::sscanf(out->c_str() + at, "idle %ld %ld", &processing, &stopped) == 2) {
      wakes = {processing, stopped};
    }
    if (const auto at = out->find("memory "); at != std::string::npos) scaling = out->substr(at);
  }
  const auto column = [&](std::size_t c) {
    std::vector<double> values;
    for (const auto& row : rows) values.push_back(row[c]);
    return median(values);
  };
  const auto total = [&](std::size_t first) {
    std::vector<double> values;
    for (const auto& row : rows) {
      double sum = 0.0;
      for (std::size_t c = first; c < first + 5; ++c) sum += row[c];
      values.push_back(sum);
    }
    return median(values);
  };
  std::printf("startup (median of %d fresh processes, ms)  first instance  second instance\n", runs);
  std::printf("  %-26s  %14.2f\n", "module load", column(0));
  for (std::size_t s = 0; s < kStepNames.size(); ++s) {
    std::printf("  %-26s  %14.2f  %15.2f\n", kStepNames[s], column(1 + s), column(6 + s));
  }
  const double first_total = total(1);
  const double second_total = total(6);
  std::printf("  %-26s  %14.2f  %15.2f\n", "create to first block", first_total, second_total);
  const auto met = [](bool ok) { return ok ? "met" : "missed"; };
  std::printf("goals: create to first block, first instance at most %.0f ms: %.2f ms, %s\n", kFirstGoalMs,
              first_total, met(first_total <= kFirstGoalMs));
  std::printf("       a further instance at most %.0f ms: %.2f ms, %s\n", kFurtherGoalMs, second_total,
              met(second_total <= kFurtherGoalMs));
  if (wakes) {
    std::printf("worker wakes over %.1f s idle: %ld with silent blocks processed, %ld with none\n", idle,
                wakes->first, wakes->second);
  } else if (idle > 0.0) {
    std::printf("worker wakes over %.1f s idle: no \"%s\" thread found\n", idle, kWorkerName.data());
  }
  if (!scaling.empty()) {
    print_scaling(scaling);
    print_automation(scaling);
  }
  return 0;
}
