// The library's half of the one-definition probe: a record of the same name
// as the program's, laid out otherwise, which only a link-time merge of both
// sees; with TRELK_PROBE_SAME the two definitions agree.
struct Reading {
#ifdef TRELK_PROBE_SAME
  int value;
#else
  float value;
  double scale;
#endif
};

int from_library(Reading reading) { return static_cast<int>(reading.value) - 3; }
