#include "skins/tools/default_skins.h"

#include "core/program_folder.h"
#include "skins/skin_manager.h"
#include "skins/tools/skin_art.h"

#include <QImage>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace
{

// Every drawn file gets this last-write time, so that two builds write the same bytes.
constexpr std::int64_t kArtTime = 1767225600; // 2026-01-01 00:00:00 UTC

class CArtWriter
{
public:
    explicit CArtWriter(std::string strFolder) : m_strFolder(std::move(strFolder)) {}

    // Saves the picture under the relative path and returns that path; empty on failure.
    std::string Save(const QImage& image, const std::string& strName)
    {
        const std::string strPath = m_strFolder + "/" + strName;
        std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
        if (!image.save(QString::fromStdString(strPath), "BMP"))
        {
            m_bFailed = true;
            return std::string();
        }
        struct utimbuf times
        {
        };
        times.actime = static_cast<time_t>(kArtTime);
        times.modtime = static_cast<time_t>(kArtTime);
        ::utime(strPath.c_str(), &times);
        return strPath;
    }
    bool IsFailed() const { return m_bFailed; }

private:
    std::string m_strFolder;
    bool m_bFailed = false;
};

void SetPicture(CSkin& skin, int nElement, const std::string& strPath)
{
    const std::string strElement = SkinElementName(nElement);
    skin.SetElementPicture(strPath, strElement);
    skin.SetElementColor(strElement, kArtKey);
}

void SetDigits(CSkin& skin, CArtWriter& art, const std::string& strSkin, const DigitStyle& style)
{
    for (int i = 0; i <= 10; ++i)
    {
        const std::string strName =
            strSkin + "/" + (i == 10 ? std::string("colon") : "digit" + std::to_string(i)) + ".bmp";
        SetPicture(skin, kElementTimeSymbol0 + i, art.Save(DrawDigit(i, style), strName));
    }
}

struct ButtonRow
{
    std::string strSkin;
    ButtonStyle style;
    std::vector<QPoint> positions; // skin, minimize, about, help, remind setting
};

void SetButtons(CSkin& skin, CArtWriter& art, const ButtonRow& row)
{
    const ButtonGlyph glyphs[] = {ButtonGlyph::Skin, ButtonGlyph::Minimize, ButtonGlyph::About,
                                  ButtonGlyph::Help, ButtonGlyph::Remind};
    const char* names[] = {"skin", "minimize", "about", "help", "remind"};
    const ButtonState states[] = {ButtonState::Up, ButtonState::Over, ButtonState::Down};
    const char* stateNames[] = {"up", "over", "down"};
    for (int b = 0; b < 5; ++b)
    {
        const int nFirst = kElementSkinButton + 3 * b;
        for (int s = 0; s < 3; ++s)
        {
            const std::string strName = row.strSkin + "/" + names[b] + "_" + stateNames[s] + ".bmp";
            SetPicture(skin, nFirst + s,
                       art.Save(DrawButton(glyphs[b], states[s], row.style), strName));
        }
        const QPoint pos = row.positions[static_cast<std::size_t>(b)];
        skin.SetElementPos(SkinElementName(nFirst), pos.x(), pos.y());
    }
}

// Width of HH:MM:SS in a style: six digits and two colons.
int TimeWidth(const DigitStyle& style)
{
    return 8 * style.nWidth;
}

void MakeClassic(CSkin& skin, CArtWriter& art)
{
    const DigitStyle digits{22, 36, QColor(90, 230, 250), QColor(25, 55, 66), QColor(12, 24, 30)};
    // The colon has the width of a digit: HH:MM:SS is 8 symbols.
    const QRect panel(14, 22, TimeWidth(digits) + 12, 46);
    const int nWidth = panel.right() + 150;
    const int nHeight = 90;
    SetPicture(skin, kElementMainWindow,
               art.Save(DrawClassicBackground(nWidth, nHeight, panel), "Classic/background.bmp"));
    SetDigits(skin, art, "Classic", digits);
    skin.SetElementPos(std::string(kTimeSymbolBase), panel.left() + 6,
                       panel.top() + (panel.height() - digits.nHeight) / 2);
    ButtonRow row{
        "Classic", ButtonStyle{20, true, QColor(90, 120, 190), QColor(245, 248, 255)}, {}};
    for (int b = 0; b < 5; ++b)
    {
        row.positions.emplace_back(panel.right() + 14 + b * 26, (nHeight - 20) / 2);
    }
    SetButtons(skin, art, row);
}

void MakeSunrise(CSkin& skin, CArtWriter& art)
{
    const DigitStyle digits{20, 32, QColor(110, 40, 10), QColor(), QColor()};
    const int nWidth = 280;
    const int nHeight = 150;
    SetPicture(skin, kElementMainWindow,
               art.Save(DrawSunriseBackground(nWidth, nHeight), "Sunrise/background.bmp"));
    SetDigits(skin, art, "Sunrise", digits);
    skin.SetElementPos(std::string(kTimeSymbolBase), (nWidth - TimeWidth(digits)) / 2, 42);
    ButtonRow row{
        "Sunrise", ButtonStyle{20, false, QColor(200, 110, 40), QColor(255, 250, 235)}, {}};
    const int nRow = 5 * 20 + 4 * 6;
    for (int b = 0; b < 5; ++b)
    {
        row.positions.emplace_back((nWidth - nRow) / 2 + b * 26, 94);
    }
    SetButtons(skin, art, row);
}

using FrameArt = std::function<QImage(int, int, int, int, const QRect&)>;

struct RemindLook
{
    std::string strSkin;
    FrameArt draw;
    int nFrames;
    int nElapse;
    int nSpeed;
    int nDirection;
    bool bReciprocate;
    DigitStyle digits;
};

void MakeRemind(CSkin& skin, CArtWriter& art, const RemindLook& look)
{
    const int nWidth = 180;
    const int nHeight = 150;
    const int nTime = TimeWidth(look.digits);
    const QRect label((nWidth - nTime) / 2 - 8, nHeight - look.digits.nHeight - 14, nTime + 16,
                      look.digits.nHeight + 12);
    for (int i = 0; i < look.nFrames; ++i)
    {
        const std::string strName = look.strSkin + "/frame" + std::to_string(i) + ".bmp";
        skin.SetFrame(art.Save(look.draw(i, look.nFrames, nWidth, nHeight, label), strName), -1,
                      kArtKey);
    }
    SetDigits(skin, art, look.strSkin, look.digits);
    skin.SetElementPos(std::string(kTimeSymbolBase), label.left() + 8, label.top() + 6);
    skin.SetElapse(look.nElapse);
    skin.SetSpeed(look.nSpeed);
    skin.SetDirection(look.nDirection);
    skin.SetReciprocate(look.bReciprocate);
}

// A fresh skin of the library: without a template it would start as a copy of another.
CSkin* NewSkin(CSkinManager& manager, const std::string& strName, int nKind)
{
    CSkin* pSkin = manager.CreateSkin(strName, nKind, 0);
    if (pSkin)
    {
        pSkin->Clear();
        pSkin->SetDirection(kSkinDirectionHorizontal);
        pSkin->SetSpeed(0);
        pSkin->SetElapse(0);
        pSkin->SetReciprocate(false);
    }
    return pSkin;
}

} // namespace

bool WriteDefaultSkins(const std::string& strProgramFolder, std::string& strReport)
{
    SetProgramFolderOverride(strProgramFolder);
    CSkinManager manager;
    if (!manager.IsReady())
    {
        strReport = manager.GetInitError();
        return false;
    }
    std::vector<std::string> arrNames;
    if (manager.GetSkinNames(arrNames) > 0)
    {
        strReport = "The skins folder holds skins already; nothing was written.";
        return true;
    }

    // Pictures are drawn below a scratch folder and stored under paths relative to it.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                          ("brevio-default-skins-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    CArtWriter art("default-skins");

    struct MainLook
    {
        const char* name;
        void (*make)(CSkin&, CArtWriter&);
    };
    const MainLook mains[] = {{"Classic", MakeClassic}, {"Sunrise", MakeSunrise}};
    const DigitStyle small{12, 20, QColor(40, 50, 90), QColor(), QColor()};
    const RemindLook reminds[] = {
        {"Paper plane", DrawPlaneFrame, 8, 90, 4, kSkinDirectionHorizontal, false, small},
        {"Bouncing ball", DrawBallFrame, 10, 60, 3, kSkinDirectionVertical, true, small},
        {"Butterfly", DrawButterflyFrame, 6, 110, 2, kSkinDirectionHorizontal, true, small},
    };

    bool bOK = true;
    CSkin* pFirstMain = nullptr;
    for (const MainLook& look : mains)
    {
        CSkin* pSkin = NewSkin(manager, look.name, kSkinKindMain);
        bOK = bOK && pSkin;
        if (pSkin)
        {
            look.make(*pSkin, art);
            bOK = manager.SaveSkin(pSkin) && bOK;
            pFirstMain = pFirstMain ? pFirstMain : pSkin;
        }
    }
    for (const RemindLook& look : reminds)
    {
        CSkin* pSkin = NewSkin(manager, look.strSkin, kSkinKindRemind);
        bOK = bOK && pSkin;
        if (pSkin)
        {
            MakeRemind(*pSkin, art, look);
            bOK = manager.SaveSkin(pSkin) && bOK;
        }
    }
    if (pFirstMain)
    {
        manager.SetCurrentMainSkin(pFirstMain);
    }

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(scratch);
    bOK = bOK && !art.IsFailed();
    strReport = bOK ? "Wrote 2 main window skins and 3 remind window skins."
                    : "Writing the default skins failed.";
    return bOK;
}
