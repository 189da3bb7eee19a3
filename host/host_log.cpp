/*
 * Carries log events from the calling threads to a size-capped file. A caller's thread formats the
 * line and queues it under mutex_; the worker in run() swaps the whole queue out and writes it
 * with the mutex released. The counters pushed_ and written_ let flush() know when the worker has
 * caught up. The filter is fixed at construction, so enabled() reads it without a lock, and
 * write() does not consult it again. On opening, rotation comes before the file is opened, and
 * module_init() holds the process to one such opening.
 */
#include "host/host_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

#include "common/time_text.h"
#include "host/user_dirs.h"

namespace host {
namespace {

// How many lines may wait for the worker before new ones are dropped: a
// stalled disk must not make the process grow without bound.
constexpr std::size_t kMaxQueuedLines = 128'000;

// Pins the notice's length: a changed text needs a changed count. The notice is not charged to the
// budget, so a process can write up to 82 bytes more than its cap.
static_assert(kLogCapNotice.size() == 82);

// Texts of different length compare unequal, and bytes outside A-Z are compared as they are,
// whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// LogFilter::enabled() compares these numbers with the integer values of LogLevel, so the two must
// keep the same order. "DEBUG" gives 4; an unlisted word such as "warning" gives nullopt.
std::optional<int> parse_level(std::string_view word) {
  static constexpr std::pair<std::string_view, int> kLevels[] = {
      {"off", 0}, {"error", 1}, {"warn", 2}, {"info", 3}, {"debug", 4}, {"trace", 5}};
  for (const auto& [name, level] : kLevels) {
    if (ascii_iequal(word, name)) {
      return level;
    }
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view target) {
  if (target.empty()) {
    return false;
  }
  return std::all_of(target.begin(), target.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
  });
}

// A directive for "a" covers "a" itself and "a::b", not "ab".
bool target_covers(std::string_view directive, std::string_view target) {
  if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) {
    return false;
  }
  // For the directive "a", the target "a::b" has "::" next and is covered, while "ab" has "b" and
  // is not.
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

// The shorter names are padded to five characters so that the text after them lines up.
std::string_view level_text(common::LogLevel level) {
  switch (level) {
    case common::LogLevel::Error: return "ERROR";
    case common::LogLevel::Warn: return " WARN";
    case common::LogLevel::Info: return " INFO";
    case common::LogLevel::Debug: return "DEBUG";
    case common::LogLevel::Trace: return "TRACE";
  }
  return "TRACE";
}

}  // namespace

// ---- LogFilter ---------------------------------------------------------------

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
  // "info,trelk_vrel=off" gives default level 3 and one directive with level 0. Empty items are
  // skipped, a later bare level replaces an earlier one, and a single bad item rejects the whole
  // text.
  LogFilter filter;
  while (true) {
    const std::size_t comma = directives.find(',');
    const std::string_view item = trim(directives.substr(0, comma));
    if (!item.empty()) {
      // Splits at the first '=', so "a=b=info" is refused: "b=info" is no level.
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        auto level = parse_level(item);
        if (!level) {
          return std::nullopt;
        }
        filter.default_level_ = *level;
      } else {
        const std::string_view target = trim(item.substr(0, eq));
        const auto level = parse_level(trim(item.substr(eq + 1)));
        if (!level || !valid_target(target)) {
          return std::nullopt;
        }
        filter.directives_.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) {
      break;
    }
    directives.remove_prefix(comma + 1);
  }
  return filter;
}

LogFilter LogFilter::from_setting(const std::optional<std::string>& value) {
  if (value && !trim(*value).empty()) {
    if (auto filter = parse(*value)) {
      return *std::move(filter);
    }
  }
  // Dereferenced unchecked, so the default directives must always parse.
  return *parse(kDefaultLogDirectives);
}

// Directives that cover a target are all prefixes of it, so the longest is the most specific. With
// "info,a=off,a::b=debug", "a::b::c" gets 4, "a::x" gets 0 and "c" gets 3.
bool LogFilter::enabled(common::LogLevel level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // Later directives for the same target win, as they were given later.
    if (target_covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  const int max_level = best != nullptr ? best->max_level : default_level_.value_or(0);
  return static_cast<int>(level) <= max_level;
}

// ---- CappedLogFile ---------------------------------------------------------------

CappedLogFile::CappedLogFile(platform::File file, std::uint64_t budget)
    : file_(std::move(file)), budget_(budget) {}

std::expected<void, platform::OsError> CappedLogFile::write(std::string_view bytes) {
  if (budget_ == 0) {
    return {};
  }
  // With 10 bytes of budget left, a line of 25 is cut to its first 10. The minimum is taken in 64
  // bits, before the cast could shorten a large budget.
  std::string_view part = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(budget_, bytes.size())));
  while (!part.empty()) {
    auto written = file_.write_some(part);
    if (!written) {
      return std::unexpected(written.error());
    }
    // Without this, a write that takes nothing would repeat the loop forever.
    if (*written == 0) {
      return std::unexpected(platform::OsError{0, "the log file accepted no bytes"});
    }
    // Charged by what the file took, so a failure partway still counts the bytes already written.
    budget_ -= *written;
    part.remove_prefix(*written);
  }
  // Also reached when a line fits the budget exactly. The flag is set before the write, so a
  // failed notice is not tried again; a budget of 0 from the start returns above and leaves no
  // notice.
  if (budget_ == 0 && !notice_written_) {
    notice_written_ = true;
    (void)file_.write_all(kLogCapNotice);
  }
  return {};
}

// ---- line format ---------------------------------------------------------------

std::string format_log_line(std::chrono::system_clock::time_point time, const common::LogEvent& event) {
  std::string line = common::rfc3339_utc_micros(time);
  line.reserve(line.size() + 8 + event.spans.size() + event.message.size() + 24 * event.fields.size());
  line.push_back(' ');
  line.append(level_text(event.level));
  line.push_back(' ');
  if (!event.spans.empty()) {
    line.append(event.spans);
    line.append(": ");
  }
  line.append(event.message);
  for (const common::LogField& field : event.fields) {
    line.push_back(' ');
    common::append_log_field(line, field);
  }
  line.push_back('\n');
  return line;
}

// ---- rotation ---------------------------------------------------------------

void rotate_log_if_large(const std::filesystem::path& log_folder) {
  std::error_code ec;
  const auto current = log_folder / kLogFileName;
  const auto size = std::filesystem::file_size(current, ec);
  // A missing file sets ec and ends here too. A file of exactly kLogRotateBytes stays in place.
  if (ec || size <= kLogRotateBytes) {
    return;
  }
  const auto previous = log_folder / kPreviousLogFileName;
  std::filesystem::remove(previous, ec);
  std::filesystem::rename(current, previous, ec);
}

// ---- HostLog ---------------------------------------------------------------

HostLog::HostLog(CappedLogFile file, LogFilter filter)
    : filter_(std::move(filter)), file_(std::move(file)), worker_([this] { run(); }) {}

HostLog::~HostLog() {
  {
    // Set under the mutex, so the worker cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

bool HostLog::enabled(common::LogLevel level, std::string_view target) const {
  return filter_.enabled(level, target);
}

void HostLog::write(const common::LogEvent& event) {
  // Formatted before the lock is taken, which keeps the locked part short.
  std::string line = format_log_line(std::chrono::system_clock::now(), event);
  {
    std::lock_guard lock(mutex_);
    // A dropped line is not added to pushed_, so flush() does not wait for it.
    if (queue_.size() >= kMaxQueuedLines) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
    ++pushed_;
  }
  wake_.notify_one();
}

void HostLog::flush() {
  std::unique_lock lock(mutex_);
  // Fixed once, so lines queued later do not prolong the wait: with 12 pushed and 9 written, it
  // ends when written_ reaches 12.
  const std::uint64_t target = pushed_;
  idle_.wait(lock, [&] { return written_ >= target; });
}

std::uint64_t HostLog::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// The thread starts in the constructor; worker_ is declared last, so the members used here are
// already built.
void HostLog::run() {
  platform::set_current_thread_name("trelk-host-log");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end the loop: lines still queued are written first.
    if (queue_.empty() && stopping_) {
      return;
    }
    std::deque<std::string> batch;
    batch.swap(queue_);
    lock.unlock();
    for (const std::string& line : batch) {
      // A failed write loses that line; there is nowhere to report it.
      (void)file_.write(line);
    }
    lock.lock();
    // Counts failed writes as well, or flush() would wait for them forever.
    written_ += batch.size();
    idle_.notify_all();
  }
}

// ---- opening ---------------------------------------------------------------

std::unique_ptr<HostLog> open_host_log_in(const std::filesystem::path& log_folder, LogFilter filter,
                                          std::uint64_t budget) {
  std::error_code ec;
  std::filesystem::create_directories(log_folder, ec);
  if (ec) {
    return nullptr;
  }
  // Must precede the open: a file opened first could go on receiving lines under its new name.
  rotate_log_if_large(log_folder);
  auto file = platform::open_append(log_folder / kLogFileName);
  if (!file) {
    return nullptr;
  }
  return std::make_unique<HostLog>(CappedLogFile(*std::move(file), budget), std::move(filter));
}

// Each call opens a log with its own worker and budget, so entry points go through module_init()
// instead.
HostLog* HostLogOpen() {
  const auto folder = log_dir();
  if (!folder) {
    return nullptr;
  }
  auto log = open_host_log_in(*folder, LogFilter::from_setting(platform::env_var(kLogFilterVariable)));
  if (!log) {
    return nullptr;
  }
  // Lives as long as the process: threads may log until the very end.
  HostLog* sink = log.release();
  // A sink already in place is a test's capture, which keeps what it sees.
  common::install_log_sink_if_none(sink);
  // Goes through the installed sink, so an earlier sink gets this line instead of host.log.
  common::log_info(kHostLogTarget, kLogOpenedMessage, {{"pid", platform::current_process_id()}});
  return sink;
}

namespace {
std::atomic<bool> g_module_initialised{false};
}  // namespace

bool module_init() {
  static std::once_flag once;
  // Racing callers wait here until the first has finished opening. A log that could not be opened
  // is not tried again.
  std::call_once(once, [] {
    (void)HostLogOpen();
    g_module_initialised.store(true, std::memory_order_release);
  });
  return true;
}

// True means that the opening was attempted, not that there is a log; it stays false while the
// opening is under way.
bool module_initialised() { return g_module_initialised.load(std::memory_order_acquire); }

}  // namespace host
