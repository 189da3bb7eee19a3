#include "engine/pellam/pellam-fx/rack/fx_rack.h"
