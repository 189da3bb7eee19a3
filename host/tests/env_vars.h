#pragma once
// Setting the process's environment variables in tests, on both systems.

#include <cstdlib>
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

}  // namespace host::testing
