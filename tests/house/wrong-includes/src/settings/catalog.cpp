// The fixture's catalog, including the settings file of its folder's other target.
#include "core/tool/clock.h"
#include "settings_file.h"
