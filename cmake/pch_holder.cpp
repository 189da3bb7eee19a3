// The holder of a shared precompiled header (cmake/pch.cmake): nothing of
// its own but a check that the header leaves an unoptimised unit reading as
// one (the headers a unit includes after it pick their forms by
// __OPTIMIZE__), which every tree that shares a header builds.
#if defined(__NO_INLINE__) && defined(__OPTIMIZE__)
#error "the precompiled header left __OPTIMIZE__ defined in an unoptimised unit"
#endif

int main() { return 0; }
