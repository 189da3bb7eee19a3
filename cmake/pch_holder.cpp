// The holder of a shared precompiled header (cmake/pch.cmake): nothing of
// its own.
int main() { return 0; }
