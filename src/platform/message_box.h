#pragma once

#include "core/message_service.h"

// Shows every message of the program in a modal box titled "Brevio", over the active window.
// Without a widget application (tools, early failures) the text goes to standard error.
// Returns the sink that was installed before.
MessageSink InstallMessageBoxSink();

// The box itself, for callers that want it without going through the message service.
void ShowMessageBox(const std::string& text);
