// Shows a remind window dressed with a shipped skin on a real X display, takes a screenshot of
// the whole screen and checks it: the frame and the time show where the window is, the key
// colour of the skin is cut away, and the message window stands below it. The screenshot is
// kept in BREVIO_ARTIFACTS.

#include "core/program_folder.h"
#include "remind/clock_animation_window.h"
#include "skins/skin_manager.h"
#include "skins/tools/default_skins.h"
#include "skins/tools/skin_art.h"
#include "support/temp_dir.h"
#include "toolkit/read_only_edit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace
{

int Fail(const char* pszWhat)
{
    std::fprintf(stderr, "remind_screenshot: %s\n", pszWhat);
    return 1;
}

// The share of the outline's pixels on the screen that show the window's own picture.
double MatchShare(const QImage& screen, CModernWnd& wnd)
{
    CSharedRgn outline;
    if (!wnd.GetWindowRegion(outline))
        return 0;
    const QImage* pPicture = wnd.GetPicture().GetImage();
    const QPoint ptOrigin = wnd.mapToGlobal(QPoint(0, 0));
    const QPoint ptOffset = wnd.GetPictureOffset();
    long nAll = 0;
    long nSame = 0;
    for (const RgnRect& rc : outline.GetRects())
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
            {
                const QPoint ptPicture = QPoint(x, y) - ptOffset;
                if (!pPicture->rect().contains(ptPicture))
                    continue;
                // Children paint over their part of the outline.
                if (wnd.childAt(x, y) != nullptr)
                    continue;
                ++nAll;
                const QRgb want = pPicture->pixel(ptPicture) & 0xFFFFFF;
                const QRgb got = screen.pixel(ptOrigin + QPoint(x, y)) & 0xFFFFFF;
                if (want == got)
                    ++nSame;
            }
    return nAll > 0 ? static_cast<double>(nSame) / static_cast<double>(nAll) : 0;
}

// Whether the message window's text box shows on the screen as ink on white.
bool ShowsText(const QImage& screen, CMessageDlg* pDlg, bool bReport = false)
{
    if (pDlg == nullptr || !pDlg->isVisible())
        return false;
    const QRect rcEdit(pDlg->GetEdit()->viewport()->mapToGlobal(QPoint(0, 0)),
                       pDlg->GetEdit()->viewport()->size());
    long nWhite = 0;
    long nInk = 0;
    for (int y = rcEdit.top(); y <= rcEdit.bottom(); ++y)
        for (int x = rcEdit.left(); x <= rcEdit.right(); ++x)
            ((screen.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? nWhite : nInk) += 1;
    if (bReport)
        std::printf("message box: %ld white, %ld ink pixels\n", nWhite, nInk);
    return nWhite >= nInk * 4 && nInk != 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TempDir folder;
    std::string strReport;
    if (!WriteDefaultSkins(folder.path(), strReport))
        return Fail(strReport.c_str());
    SetProgramFolderOverride(folder.path());
    CSkinManager& manager = GetSkinManager();
    std::vector<int> arrIDs;
    manager.GetSkinIDs(arrIDs, kSkinKindRemind);
    if (arrIDs.empty())
        return Fail("no remind-window skin");
    CSkin* pSkin = manager.GetSkin(arrIDs.front());
    if (pSkin == nullptr)
        return Fail("the skin does not load");

    CClockAnimationWindow wnd;
    wnd.SetMessageText(QStringLiteral("Water the plants.\nThe ones on the balcony too."));
    wnd.SetShowMessage(true);
    if (!wnd.LoadSkin(pSkin))
        return Fail("LoadSkin failed");
    if (!wnd.Start())
        return Fail("Start failed");
    // Some steps and frames at the window's own pace, however long a busy machine takes.
    if (!QTest::qWaitFor([&] { return wnd.pos().x() > 20; }, 30000))
        return Fail("the window did not move");
    // As the mouse does: the window stops where it is.
    wnd.PauseForUser();

    const QString strFolder = qEnvironmentVariable("BREVIO_ARTIFACTS", QStringLiteral("."));
    QDir().mkpath(strFolder);
    const QString strShot = strFolder + QStringLiteral("/remind_window.png");
    // The program paints in its own time: the screen is taken again until it shows the
    // pictures, and what the last one shows is checked.
    QImage screen;
    double dFrame = 0;
    double dTime = 0;
    QDeadlineTimer deadline(30000);
    do
    {
        QTest::qWait(100);
        if (QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), strShot}) != 0)
            return Fail("import failed");
        screen = QImage(strShot);
        if (screen.isNull())
            return Fail("the screenshot does not read");
        screen = screen.convertToFormat(QImage::Format_RGB32);
        dFrame = MatchShare(screen, wnd);
        dTime = MatchShare(screen, wnd.GetClockFace());
    } while ((dFrame < 0.98 || dTime < 0.98 || !ShowsText(screen, wnd.GetMessageDlg())) &&
             !deadline.hasExpired());

    std::printf("window at %d,%d: frame %.3f, time %.3f of the outline on screen\n", wnd.x(),
                wnd.y(), dFrame, dTime);
    if (dFrame < 0.98 || dTime < 0.98)
        return Fail("the screen does not show the window's pictures");

    // Nothing of the key colour may reach the screen: it is outside the outline.
    const QRect rcWindow(wnd.mapToGlobal(QPoint(0, 0)), wnd.size());
    const QRgb key = ColorRefToQRgb(kArtKey) & 0xFFFFFF;
    for (int y = rcWindow.top(); y <= rcWindow.bottom(); ++y)
        for (int x = rcWindow.left(); x <= rcWindow.right(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) == key)
                return Fail("the key colour shows on the screen");

    // The message window, below the window, shows its white text box.
    CMessageDlg* pDlg = wnd.GetMessageDlg();
    if (pDlg == nullptr || !pDlg->isVisible())
        return Fail("no message window");
    if (!ShowsText(screen, pDlg, true))
        return Fail("the message box does not show its text on white");
    if (pDlg->geometry().top() != wnd.geometry().bottom() + 1)
        return Fail("the message window is not below the window");
    return 0;
}
