// One scale's Windows service: its registration with the service manager and the run it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kav {

// The service options of the command line, answered before any other:
//   --install-service NAME [--folder DIR] [--account ACCOUNT]
//       registers kav-setup-NAME: started with Windows, started again after a failure, run as
//       LocalService (or ACCOUNT, its password in KAV_SERVICE_PASSWORD), working in DIR
//       (by default %ProgramData%\kav-setup\NAME), which it creates
//   --remove-service NAME   stops and removes kav-setup-NAME
//   --service NAME --folder DIR   the run the service manager starts (never typed by hand)
// Nothing when the arguments hold none of them; else the exit code.
std::optional<int> runServiceRequest(int argc, char** argv,
                                     const std::vector<std::string>& arguments,
                                     const std::string& contact);

}  // namespace kav
