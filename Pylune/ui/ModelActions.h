#pragma once

#include "model/AppModel.h"

namespace pylune {

// Refresh-or-connect, the action of the Refresh button and command: a task of its own, neither
// kept nor awaited, that refreshes the folder on show when a phone is connected and connects
// otherwise.
void refreshOrConnect(AppModel& model);

// The Connect button's and the wake handler's action: a task of its own that connects.
void connectInTask(AppModel& model);

// "Clear Finished": the job list without the completed, failed and stopped jobs.
void clearFinishedJobs(AppModel& model);

} // namespace pylune
