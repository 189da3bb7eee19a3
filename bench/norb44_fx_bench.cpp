// Benchmarks of the Norb44 console effects stage.
