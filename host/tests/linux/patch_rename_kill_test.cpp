// A rename to other capitals is more than one move on the disk. A process
// killed at any of them must leave the patch listed under its old name or
// its new one once the store is opened again, and within reach of every
// later operation: a patch that only a hidden file holds is lost to the
// user. The kill comes from a tracer, as from outside: nothing in the
// killed process runs after it.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/patch_store.h"
#include "host/tests/patch_documents.h"
#include "host/tests/temp_folder.h"

using common::test_support::error_of;

namespace host::patch_rename_kill_tests {

using nlohmann::json;
using testing::patch_named;
using testing::TempFolder;

constexpr std::string_view kProduct = testing::kPatchProduct;
// The child's exit code when it cannot be traced (a sandbox that forbids
// ptrace): the test is skipped rather than failed.
constexpr int kCannotTrace = 77;

bool is_move(unsigned long long call) {
#ifdef SYS_rename
  if (call == SYS_rename) return true;
#endif
  return call == SYS_renameat || call == SYS_renameat2;
}

enum class Ending { Finished, Killed, CannotTrace };

struct TracedRun {
  Ending ending = Ending::CannotTrace;
  int exit_code = -1;  // when finished
};

TracedRun cannot_trace(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {};
}

// Runs `body` in a child process and kills it at its `kill_at`-th stop (from
// 1) on entering or leaving a move: so both before and after each move.
TracedRun run_killed_at_move(int kill_at, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kCannotTrace);
    ::raise(SIGSTOP);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    return cannot_trace(child);
  }
  int stops = 0;
  bool in_move = false;
  int pass_on = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass_on) != 0) return cannot_trace(child);
    pass_on = 0;
    if (::waitpid(child, &status, 0) != child) return cannot_trace(child);
    if (WIFEXITED(status)) return {Ending::Finished, WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return {Ending::Finished, 128 + WTERMSIG(status)};
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return cannot_trace(child);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      in_move = is_move(info.entry.nr);
    } else if (info.op != PTRACE_SYSCALL_INFO_EXIT) {
      continue;
    }
    if (in_move && ++stops == kill_at) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return {Ending::Killed, -1};
    }
  }
}

TEST(PatchRenameKill, AKillAtAnyMoveLeavesThePatchListedUnderTheOldOrTheNewName) {
  const json tone{{"v", 1}};
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at move stop " + std::to_string(kill_at));
    TempFolder folder;
    const PatchStore renaming = *PatchStore::open(folder.path(), kProduct);
    ASSERT_TRUE(renaming.write(patch_named("Lead", tone), false));
    const TracedRun traced = run_killed_at_move(kill_at, [&] { return renaming.rename("Lead", "LEAD") ? 0 : 1; });
    if (traced.ending == Ending::CannotTrace || traced.exit_code == kCannotTrace) {
      GTEST_SKIP() << "this system lets no process trace its child";
    }

    // Opened again, as after a restart.
    const PatchStore store = *PatchStore::open(folder.path(), kProduct);
    const json listed = store.list();
    ASSERT_EQ(listed["patches"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["skipped"], json::array());
    const json& patch = listed["patches"][0];
    const std::string name = patch["name"];
    EXPECT_TRUE(name == "Lead" || name == "LEAD") << name;
    EXPECT_EQ(patch["tone"], tone);
    EXPECT_EQ(store.read(name), patch);
    // A save in other capitals finds the patch instead of adding a second.
    EXPECT_TRUE(error_of(store.write(patch_named("lead", json::object()), false)).starts_with("exists: "));

    if (traced.ending == Ending::Finished) {
      EXPECT_EQ(traced.exit_code, 0);
      EXPECT_EQ(name, "LEAD");
      // Killed before and after the save's own move and the move to the new
      // capitals at least: a trace that saw no moves would prove nothing.
      EXPECT_GT(kill_at, 4);
      break;
    }
  }
}

}  // namespace host::patch_rename_kill_tests
