#pragma once
// Makes every write that would grow a file past `bytes` fail with EFBIG,
// as a full disk fails it, while the object lives; SIGXFSZ is ignored so
// the write fails instead of ending the process. Root is bound by it too,
// which a read-only folder cannot say of the tests run as root.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace platform::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

}  // namespace platform::testing
