// Benchmarks of the shared voice code; filled in beside the code they time.
