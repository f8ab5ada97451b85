#pragma once
// Service control. <root>/services/NAME holds a service's state; without a services/ folder the service
// control manager cannot be opened.
#include <string>
#include <string_view>

#include "plat/errors.h"

namespace plat {

enum class ServiceStatus { Running, Stopped };

// kErrAccessDenied when the manager cannot be opened (no services/ folder).
ErrorCode openServiceManager();
// kErrServiceDoesNotExist (1060) when there is no such service; ok with its status otherwise. A state file
// holding "running" is Running, anything else Stopped.
ErrorCode queryServiceStatus(std::string_view name, ServiceStatus& out);

// The four states the client acts on: 0 the manager cannot be opened, 1 no such service, 2 running,
// 3 any other state.
int serviceState(std::string_view name);

// Used by zelk-sys: "running", "stopped" or "absent" (removes the file).
ErrorCode setServiceState(std::string_view name, std::string_view state);

}  // namespace plat
