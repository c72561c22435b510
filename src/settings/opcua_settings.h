// The <opcua> element read into its typed settings, with the problems of its values.
#pragma once

#include "core/tool/opcua_values.h"
#include "core/tool/settings_record.h"

namespace kav {

// The server is on where <opcua> names a good port and, when it names one, a good bind. A bad
// port or bind keeps it off; a bad <security> keeps the safe default; an element the server
// does not know is named. Each such problem is among the settings' problems.
OpcuaSettings readOpcuaSettings(const ExtendedSettings& extended);

}  // namespace kav
