// Build tool: draws the skins that ship with Brevio into <program folder>/skins.

#include "core/message_service.h"
#include "skins/tools/default_skins.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    // A fresh folder has no skin list yet, which the library reports; only a failure needs
    // the messages.
    std::vector<std::string> arrMessages;
    SetMessageSink([&arrMessages](const std::string& text) { arrMessages.push_back(text); });
    std::string strReport;
    const bool bOK = WriteDefaultSkins(argv[1], strReport);
    if (!bOK)
    {
        for (const std::string& text : arrMessages)
        {
            std::fprintf(stderr, "brevio-make-skins: %s\n", text.c_str());
        }
    }
    std::printf("%s\n", strReport.c_str());
    SetMessageSink(nullptr);
    return bOK ? 0 : 1;
}
