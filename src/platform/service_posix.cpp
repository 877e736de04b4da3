#include "platform/service.h"

namespace sw::platform {

// systemd starts the console program; nothing to tell apart.
bool runAsService(void (*)()) { return false; }

void reportServiceEvent(ServiceEvent, std::string_view) {}

}  // namespace sw::platform
