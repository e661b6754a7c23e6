// Prints the outline the clock window takes with the current main-window skin of the program
// folder (BREVIO_HOME), for the end-to-end test to hold the X11 shape against:
// {"now":s,"size":[w,h],"face":[x,y,w,h],"buttons":[[x,y,w,h] x5],"rects":[[x,y,w,h],...]} in
// window coordinates (buttons in command order: skin, minimize, about, help, remind), one
// line for each moment given (local seconds): the clock face's part is the time shown then.
#include "clock/main_window.h"
#include "core/clock_source.h"
#include "skins/skin_manager.h"

#include <QApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CSkinManager& library = GetSkinManager();
    CSkin* pSkin = library.GetCurrentSkin(kSkinKindMain);
    if (pSkin == nullptr)
    {
        std::fprintf(stderr, "no main-window skin\n");
        return 1;
    }
    // Edit mode: no tray icon, timer or hot keys, and the same outline.
    CMainWindow wnd(true);
    if (!wnd.ApplySkin(pSkin))
        return 1;
    for (int i = 1; i < argc; ++i)
    {
        const long long nNow = std::stoll(argv[i]);
        SetNowOverride(nNow);
        wnd.GetClockFace().StartClock();
        CSharedRgn region;
        if (!wnd.GetWindowRegion(region))
            return 1;
        const QRect face = wnd.GetClockFace().geometry();
        std::string out = "{\"now\":" + std::to_string(nNow) + ",\"size\":[" +
                          std::to_string(wnd.width()) + "," + std::to_string(wnd.height()) +
                          "],\"face\":[" + std::to_string(face.x()) + "," +
                          std::to_string(face.y()) + "," + std::to_string(face.width()) + "," +
                          std::to_string(face.height()) + "],\"buttons\":[";
        for (int b = 0; b < CMainWindow::kButtonCount; ++b)
        {
            const QRect button = wnd.GetButton(b).geometry();
            out += std::string(b == 0 ? "[" : ",[") + std::to_string(button.x()) + "," +
                   std::to_string(button.y()) + "," + std::to_string(button.width()) + "," +
                   std::to_string(button.height()) + "]";
        }
        out += "],\"rects\":[";
        bool bFirst = true;
        for (const RgnRect& r : region.GetRects())
        {
            out += (bFirst ? "[" : ",[") + std::to_string(r.left) + "," + std::to_string(r.top) +
                   "," + std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) +
                   "]";
            bFirst = false;
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
    }
    return 0;
}
