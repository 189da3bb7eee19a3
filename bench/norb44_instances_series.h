#pragma once
// A busy project: 1, 4, 8 and 16 instances in one process, each holding
// 16 keys and moving eight parameters every block, processed in turn in
// real time: the whole process's CPU per instance count and per instance
// against one instance's, the workers' share of one core, the journal
// records that found no room, and how long a material load asked for by
// one instance takes meanwhile; beside the reference's whole process at 16
// notes times the instances.

#include <optional>

#include "bench/paired_reference.h"
#include "bench/watched_engines.h"

namespace bench {

void norb44_instances_series(const WatchedEngines& watched, const std::optional<WholeReference>& reference);

}  // namespace bench
