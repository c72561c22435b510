// The loop of the fixture: it includes the settings file and the core, nothing of the link.
#include "main_loop.h"

#include "core/tool/clock.h"
#include "settings/settings_file.h"
