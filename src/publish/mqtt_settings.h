// The <mqtt> settings as the publisher takes them: read and checked by the settings floor.
#pragma once

#include "settings/mqtt_settings.h"
