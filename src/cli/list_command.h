#pragma once

#include <string>

// The text of `brevio-cli list`: every stored reminder of the data folder, one line each, the
// active ones in due order first, then the inactive ones by id. Reads the folder without
// changing it; core messages go to the message sink as usual.
std::string BuildReminderList();
