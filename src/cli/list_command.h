#pragma once

#include <string>

class CTaskManager;

// The text of `brevio-cli list`: every stored reminder of the data folder, one line each, the
// active ones in due order first, then the inactive ones by id. Loads the folder into manager,
// which must be a fresh read-only one, so that the folder is not changed; core messages go to
// the message sink as usual. The manager stays the caller's: a process that ends after the
// list may leave its thousands of records to the exit.
std::string BuildReminderList(CTaskManager& manager);
