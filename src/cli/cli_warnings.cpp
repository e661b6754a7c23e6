// The warning lines of brevio-cli, apart from the command table so that the quick list in
// main.cpp writes them as the whole tool does.

#include "cli/cli.h"

#include <cstdio>

void PrintCoreWarnings(const std::vector<std::string>& messages)
{
    for (const std::string& text : messages)
        std::fprintf(stderr, "brevio-cli: warning: %s\n", text.c_str());
}
