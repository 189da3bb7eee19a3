#include "engine/pellam/pellam-analysis/sound_analysis.h"
