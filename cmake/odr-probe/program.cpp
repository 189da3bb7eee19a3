// The program's half of the one-definition probe: its Reading is the one
// the library defines differently unless TRELK_PROBE_SAME is set.
struct Reading {
  int value;
};

int from_library(Reading reading);

int main() { return from_library(Reading{3}); }
