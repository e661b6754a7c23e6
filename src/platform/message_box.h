#pragma once

#include "core/message_service.h"

#include <string>

// Shows every message of the program in a box titled "Brevio", from the event loop and never
// inside the caller: a box's own event loop inside the clock's tick would stop the clock and
// hold the alarms. A text whose box is already waiting or open is not shown again. Without a
// widget application (tools, early failures) the text goes to standard error.
// Returns the sink that was installed before.
MessageSink InstallMessageBoxSink();

// What that sink does with one text.
void QueueMessageBox(const std::string& text);

// Shows the boxes still waiting, each until it is closed: for a program that ends before its
// event loop ever runs.
void ShowWaitingMessageBoxes();

// A box shown at once, until it is closed.
void ShowMessageBox(const std::string& text);
