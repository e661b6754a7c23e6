#pragma once

#include <functional>
#include <string>

// Every message box of the program goes through here, so that the core can report to the
// user without knowing about windows, and tests can read what would have been shown.
using MessageSink = std::function<void(const std::string& text)>;

void ShowMessage(const std::string& text);

// Installs a new sink and returns the previous one; an empty sink restores the default,
// which writes the text to standard error.
MessageSink SetMessageSink(MessageSink sink);
