/*
 * Calls the accessor of each shared table once and drops the result, since the call alone gets the
 * table built.
 */
#include "engine/pellam/pellam-engines/warm_tables.h"

#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/harmonic_table.h"
#include "engine/pellam/pellam-engines/modal_engine.h"

namespace pellam {

// A new shared table needs its accessor called here too, or its first use may build it during a
// render.
void warm_pellam_tables() {
  (void)blep_table();
  (void)builtin_table_set();
  (void)harmonic_tables();
  (void)modal_tables();
}

}  // namespace pellam
