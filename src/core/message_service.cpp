#include "core/message_service.h"

#include <cstdio>
#include <utility>

namespace
{
void WriteToStderr(const std::string& text)
{
    std::fprintf(stderr, "brevio: %s\n", text.c_str());
}

MessageSink& Sink()
{
    static MessageSink sink = WriteToStderr;
    return sink;
}
} // namespace

void ShowMessage(const std::string& text)
{
    // Copy first: a sink may replace itself while it runs (a modal box can run tests' code).
    MessageSink sink = Sink();
    sink(text);
}

MessageSink SetMessageSink(MessageSink sink)
{
    MessageSink previous = std::move(Sink());
    Sink() = sink ? std::move(sink) : MessageSink(WriteToStderr);
    return previous;
}
