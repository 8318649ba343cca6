// The logging set-up of a service program when its application connects: the journal and log files, and,
// outside debug builds and when a log source token is configured, remote log shipping at the info level.
#pragma once

namespace vlm {

void setUpServiceLogging();

} // namespace vlm
