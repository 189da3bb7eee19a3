#pragma once
// Setting the process's environment variables in tests, on both systems.

#include <cstdlib>
#include <optional>
#include <string>

namespace host::testing {

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  // An empty value removes the variable there.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// Gives a variable a value for its own life, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) before_ = old;
    set_env(name, value);
  }
  ~ScopedEnv() {
    if (before_) {
      set_env(name_, *before_);
    } else {
      unset_env(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

}  // namespace host::testing
