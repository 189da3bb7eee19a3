#pragma once
// Lower case by Unicode's full rules now lives with the rest of the
// character data; this header keeps the older include working.

#include "common/unicode.h"
