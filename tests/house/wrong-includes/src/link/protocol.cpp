// The link of the fixture, including the loop above it.
#include "core/tool/clock.h"
#include "loop/main_loop.h"
