#pragma once
// The process-wide queue of jobs that must run on the host's UI thread:
// calls into the host's component handler are only made there.

#include <cstddef>
#include <functional>

namespace host {

using UiJob = std::move_only_function<void()>;

// Appends the job (first in, first out) and wakes the pump window when
// one exists; until then jobs wait. A poisoned queue drops the job (and
// still wakes the window), and so does a queue already holding kUiJobLimit
// jobs (with a warning): callers coalesce their work so that it never grows
// that far.
inline constexpr std::size_t kUiJobLimit = 65536;
void post_ui_job(UiJob job);

// On the host's UI thread, when an editor view attaches: makes this thread's
// pump window the target of later wake-ups and wakes it once, so that jobs
// queued before the first attach run now.
void ui_pump_attach();

// Runs the queued jobs one at a time on the calling thread, which must be
// the host's UI thread, until the queue is empty; jobs posted meanwhile,
// by a job or by another thread, run in the same drain. A job that fails is
// dropped and the draining goes on; a poisoned queue ends it. Answers the
// number of jobs run.
std::size_t run_ui_jobs();

}  // namespace host
