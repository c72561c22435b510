// The settings file of the fixture, a floor above the catalog in the catalog's folder.
#pragma once
#include "core/tool/clock.h"
