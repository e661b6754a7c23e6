// Build tool: draws the skins that ship with Brevio into a folder: their pictures and one
// description per skin, which "brevio-cli skin pack" turns into the ".skm"/".skr" exports.

#include "skins/tools/default_skins.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::string strReport;
    const bool bOK = WriteDefaultSkinSources(argv[1], strReport);
    std::fprintf(bOK ? stdout : stderr, "%s%s\n",
                 bOK ? "" : "brevio-make-skins: ", strReport.c_str());
    return bOK ? 0 : 1;
}
