#pragma once

#include "core/message_service.h"

#include <string>
#include <vector>

// Catches every message box text while it lives, and puts the previous sink back afterwards.
class MessageRecorder
{
public:
    MessageRecorder()
        : m_previous(SetMessageSink([this](const std::string& text) { m_texts.push_back(text); }))
    {
    }
    ~MessageRecorder() { SetMessageSink(m_previous); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<std::string>& texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    std::vector<std::string> m_texts;
    MessageSink m_previous;
};
