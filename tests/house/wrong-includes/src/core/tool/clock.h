// The bottom floor of the fixture: every floor may include it.
#pragma once
