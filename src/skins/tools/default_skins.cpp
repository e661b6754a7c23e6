/*
 * Draws the default skins, writes a JSON description for each and, through WriteDefaultSkins,
 * packs and imports them into a skin library. WriteDefaultSkinSources runs one maker function per
 * entry of GetDefaultSkins; the maker draws a picture, saves it through CArtWriter and records the
 * returned path in a CDescription. A failed picture does not stop the run: CArtWriter keeps the
 * first error, which is looked at once at the end. A skin's strName picks its maker, and the stem
 * of its strFile names the description, so both functions find the same JSON file.
 */
#include "skins/tools/default_skins.h"

#include "skins/skin_manager.h"
#include "skins/skin_pack.h"
#include "skins/tools/skin_art.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <utime.h>

namespace fs = std::filesystem;

namespace
{

// Every drawn file gets this last-write time, so that two builds write the same bytes.
constexpr std::int64_t kArtTime = 1767225600; // 2026-01-01 00:00:00 UTC

// The folder inside the sources that holds the pictures; the stored paths begin with it.
constexpr const char* kPictureFolder = "default-skins";

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Saves pictures under one root folder and remembers the first failure. All makers share one
// instance, so a caller can draw a whole set and ask GetError once afterwards.
class CArtWriter
{
public:
    explicit CArtWriter(std::string strRoot) : m_strRoot(std::move(strRoot)) {}

    // Saves the picture under the sources and returns its path relative to them; empty on
    // failure.
    std::string Save(const QImage& image, const std::string& strName)
    {
        // The relative path is both the place below the root and the text stored in the
        // description, so it must never contain m_strRoot.
        const std::string strRelative = std::string(kPictureFolder) + "/" + strName;
        const fs::path path = fs::path(m_strRoot) / strRelative;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        // The folder error is tested first, so no save is tried into a folder that could not be
        // made.
        if (error || !image.save(QString::fromStdString(path.string()), "PNG"))
        {
            Failed("cannot write " + path.string());
            return std::string();
        }
        struct utimbuf times
        {
        };
        times.actime = static_cast<time_t>(kArtTime);
        times.modtime = static_cast<time_t>(kArtTime);
        // This has to follow image.save, since writing the file sets a new modification time. A
        // failure here still returns the path, but the recorded error makes the whole run fail.
        if (::utime(path.c_str(), &times) != 0)
        {
            Failed("cannot set the time of " + path.string() + ": " + std::strerror(errno));
        }
        return strRelative;
    }
    void Failed(const std::string& strWhat)
    {
        // Later errors are dropped because they are often only consequences of the first one.
        if (m_strError.empty())
        {
            m_strError = strWhat;
        }
    }
    const std::string& GetError() const { return m_strError; }

private:
    std::string m_strRoot;
    std::string m_strError;
};

// One skin in the description format of "brevio-cli skin pack".
class CDescription
{
public:
    CDescription(const std::string& strName, int nKind)
    {
        m_root["name"] = Utf8(strName);
        m_root["kind"] = Utf8(SkinKindWord(nKind));
    }

    // Every picture is stored with kArtKey as its transparent colour, even one without a
    // key-coloured pixel. An empty path from a failed Save is stored as it is; the run then ends
    // with the error that Save recorded.
    void SetPicture(int nElement, const std::string& strPath)
    {
        m_elements[Utf8(SkinElementName(nElement))] = QJsonObject{
            {"picture", Utf8(strPath)},
            {"transparent", Utf8(FormatSkinColor(kArtKey))},
        };
    }
    void SetPos(const std::string& strBase, int x, int y)
    {
        m_positions[Utf8(strBase)] = QJsonArray{x, y};
    }
    // Frames are kept in call order, so the caller must add them in the order of the animation.
    void AddFrame(const std::string& strPath)
    {
        m_frames.append(QJsonObject{
            {"picture", Utf8(strPath)},
            {"transparent", Utf8(FormatSkinColor(kArtKey))},
        });
    }
    void SetMovement(int nElapse, int nSpeed, int nDirection, bool bReciprocate)
    {
        m_root["elapse"] = nElapse;
        m_root["speed"] = nSpeed;
        // Any value other than kSkinDirectionVertical is written as "horizontal".
        m_root["direction"] = nDirection == kSkinDirectionVertical ? "vertical" : "horizontal";
        m_root["reciprocate"] = bReciprocate;
    }

    // Works on a copy of m_root, so it changes nothing and can be called again after more setters.
    QByteArray ToJson() const
    {
        QJsonObject root = m_root;
        root["elements"] = m_elements;
        root["positions"] = m_positions;
        // Skins that never call AddFrame get no "frames" key at all, rather than an empty array.
        if (!m_frames.isEmpty())
        {
            root["frames"] = m_frames;
        }
        return QJsonDocument(root).toJson(QJsonDocument::Indented);
    }

private:
    QJsonObject m_root;
    QJsonObject m_elements;
    QJsonObject m_positions;
    QJsonArray m_frames;
};

// Draws and registers the eleven time symbols. The element numbers must run on from
// kElementTimeSymbol0 in the order of DrawDigit's symbols: 0 to 9, then 10 for the colon.
void SetDigits(CDescription& skin, CArtWriter& art, const std::string& strSkin,
               const DigitStyle& style)
{
    for (int i = 0; i <= 10; ++i)
    {
        const std::string strName =
            strSkin + "/" + (i == 10 ? std::string("colon") : "digit" + std::to_string(i)) + ".png";
        skin.SetPicture(kElementTimeSymbol0 + i, art.Save(DrawDigit(i, style), strName));
    }
}

// What SetButtons needs for one skin. The vector must hold five positions in the order given
// below, because SetButtons indexes it without a range check.
struct ButtonRow
{
    std::string strSkin;
    ButtonStyle style;
    std::vector<QPoint> positions; // skin, minimize, about, help, remind setting
};

void SetButtons(CDescription& skin, CArtWriter& art, const ButtonRow& row)
{
    // The glyphs and names arrays run in parallel and follow the order of the button elements; the
    // states and stateNames arrays do the same for the three states. Changing one order alone
    // would put pictures on the wrong buttons.
    const ButtonGlyph glyphs[] = {ButtonGlyph::Skin, ButtonGlyph::Minimize, ButtonGlyph::About,
                                  ButtonGlyph::Help, ButtonGlyph::Remind};
    const char* names[] = {"skin", "minimize", "about", "help", "remind"};
    const ButtonState states[] = {ButtonState::Up, ButtonState::Over, ButtonState::Down};
    const char* stateNames[] = {"up", "over", "down"};
    for (int b = 0; b < 5; ++b)
    {
        // Each button owns three consecutive elements: up, over, down. Help is b = 3, so its up
        // picture is kElementSkinButton + 9 and its over picture is + 10.
        const int nFirst = kElementSkinButton + 3 * b;
        for (int s = 0; s < 3; ++s)
        {
            const std::string strName = row.strSkin + "/" + names[b] + "_" + stateNames[s] + ".png";
            skin.SetPicture(nFirst + s,
                            art.Save(DrawButton(glyphs[b], states[s], row.style), strName));
        }
        const QPoint pos = row.positions[static_cast<std::size_t>(b)];
        // The three states share one position, stored under the base name taken from the up
        // element.
        skin.SetPos(CSkin::GetBaseName(SkinElementName(nFirst)), pos.x(), pos.y());
    }
}

// Width of HH:MM:SS in a style: six digits and two colons.
int TimeWidth(const DigitStyle& style)
{
    return 8 * style.nWidth;
}

// Lays the skin out from the digit size: 8 symbols of 22 give 176, so the panel is 188 wide and
// covers x 14 to 201. The window is then 201 + 150 = 351 wide, which leaves room for the buttons
// on the right.
void MakeClassic(CDescription& skin, CArtWriter& art)
{
    // The last colour, the digit background, equals the panel fill in DrawClassicBackground. The
    // digit pictures are opaque rectangles here, and a different colour would show them as boxes
    // on the panel.
    const DigitStyle digits{22, 36, QColor(90, 230, 250), QColor(25, 55, 66), QColor(12, 24, 30)};
    // The colon has the width of a digit: HH:MM:SS is 8 symbols.
    const QRect panel(14, 22, TimeWidth(digits) + 12, 46);
    const int nWidth = panel.right() + 150;
    const int nHeight = 90;
    skin.SetPicture(kElementMainWindow, art.Save(DrawClassicBackground(nWidth, nHeight, panel),
                                                 "Classic/background.png"));
    SetDigits(skin, art, "Classic", digits);
    // Half of the 12 extra pixels of panel width goes to each side. Vertically (46 - 36) / 2 = 5
    // centres the digits, so the time starts at (20, 27).
    skin.SetPos(std::string(kTimeSymbolBase), panel.left() + 6,
                panel.top() + (panel.height() - digits.nHeight) / 2);
    ButtonRow row{
        "Classic", ButtonStyle{20, true, QColor(90, 120, 190), QColor(245, 248, 255)}, {}};
    for (int b = 0; b < 5; ++b)
    {
        // A step of 26 is a 20 pixel button plus a gap of 6. The buttons start at x = 215, and the
        // last one spans 319 to 338, inside the width of 351.
        row.positions.emplace_back(panel.right() + 14 + b * 26, (nHeight - 20) / 2);
    }
    SetButtons(skin, art, row);
}

void MakeSunrise(CDescription& skin, CArtWriter& art)
{
    // Ghost and background are left invalid, so unlit segments are not drawn and the area round
    // the digits takes the key colour, which lets the sun picture show through.
    const DigitStyle digits{20, 32, QColor(110, 40, 10), QColor(), QColor()};
    const int nWidth = 280;
    const int nHeight = 150;
    skin.SetPicture(kElementMainWindow,
                    art.Save(DrawSunriseBackground(nWidth, nHeight), "Sunrise/background.png"));
    SetDigits(skin, art, "Sunrise", digits);
    skin.SetPos(std::string(kTimeSymbolBase), (nWidth - TimeWidth(digits)) / 2, 42);
    ButtonRow row{
        "Sunrise", ButtonStyle{20, false, QColor(200, 110, 40), QColor(255, 250, 235)}, {}};
    // Five buttons and the four gaps between them: 124 pixels. Centred in 280 the row starts at x
    // = 78, and the step of 26 below must stay equal to button side plus gap.
    const int nRow = 5 * 20 + 4 * 6;
    for (int b = 0; b < 5; ++b)
    {
        row.positions.emplace_back((nWidth - nRow) / 2 + b * 26, 94);
    }
    SetButtons(skin, art, row);
}

using FrameArt = std::function<QImage(int, int, int, int, const QRect&)>;

// All that sets one remind window skin apart from another. WriteDefaultSkinSources fills it with
// unnamed values in field order, and several neighbouring fields are plain ints, so swapping two
// of them would still compile.
struct RemindLook
{
    FrameArt draw;
    int nFrames;
    int nElapse;
    int nSpeed;
    int nDirection;
    bool bReciprocate;
    DigitStyle digits;
};

void MakeRemind(CDescription& skin, CArtWriter& art, const std::string& strSkin,
                const RemindLook& look)
{
    const int nWidth = 180;
    const int nHeight = 150;
    const int nTime = TimeWidth(look.digits);
    // With 12 by 20 digits the time is 96 wide, so the label is at (34, 116) and measures 112 by
    // 32, which leaves 2 pixels below it. The frame painters get the same rectangle and place
    // their figures above it.
    const QRect label((nWidth - nTime) / 2 - 8, nHeight - look.digits.nHeight - 14, nTime + 16,
                      look.digits.nHeight + 12);
    for (int i = 0; i < look.nFrames; ++i)
    {
        const std::string strName = strSkin + "/frame" + std::to_string(i) + ".png";
        skin.AddFrame(art.Save(look.draw(i, look.nFrames, nWidth, nHeight, label), strName));
    }
    SetDigits(skin, art, strSkin, look.digits);
    // These offsets are half of the 16 and 12 pixels added to the label size, so the time sits
    // centred in it, at (42, 122) for the small digits.
    skin.SetPos(std::string(kTimeSymbolBase), label.left() + 8, label.top() + 6);
    skin.SetMovement(look.nElapse, look.nSpeed, look.nDirection, look.bReciprocate);
}

// "paper-plane.skr" gives "paper-plane"; the writer and the packer both add ".json" to it.
std::string Stem(const std::string& strFile)
{
    return fs::path(strFile).stem().string();
}

bool WriteText(const fs::path& path, const QByteArray& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.constData(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so an error that shows only then, such as a full disk, is still
    // caught by the check below. A failed open is caught there too.
    out.close();
    return !out.fail();
}

// A scratch folder of its own, removed with everything in it.
class CScratchFolder
{
public:
    CScratchFolder()
    {
        std::string strTemplate =
            (fs::temp_directory_path() / "brevio-default-skins-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself and creates the folder. On
        // failure m_path stays empty, which is the sign for the caller and for the destructor.
        if (::mkdtemp(strTemplate.data()) != nullptr)
        {
            m_path = strTemplate;
        }
    }
    ~CScratchFolder()
    {
        std::error_code error;
        if (!m_path.empty())
        {
            // The overload with an error code is used so that a failed removal does not throw out
            // of the destructor.
            fs::remove_all(m_path, error);
        }
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

const std::vector<DefaultSkin>& GetDefaultSkins()
{
    static const std::vector<DefaultSkin> s_skins = {
        {"Classic", "classic.skm", kSkinKindMain},
        {"Sunrise", "sunrise.skm", kSkinKindMain},
        {"Paper plane", "paper-plane.skr", kSkinKindRemind},
        {"Bouncing ball", "bouncing-ball.skr", kSkinKindRemind},
        {"Butterfly", "butterfly.skr", kSkinKindRemind},
    };
    return s_skins;
}

bool WriteDefaultSkinSources(const std::string& strFolder, std::string& strReport)
{
    std::error_code error;
    // Pictures of an older set must not linger beside the new ones.
    fs::remove_all(fs::path(strFolder) / kPictureFolder, error);
    fs::create_directories(strFolder, error);
    if (error)
    {
        strReport = "cannot make " + strFolder + ": " + error.message();
        return false;
    }
    CArtWriter art(strFolder);

    const DigitStyle small{12, 20, QColor(40, 50, 90), QColor(), QColor()};
    // Keyed by DefaultSkin::strName. The functions hold references to art and small, so they are
    // usable only within this call.
    const std::map<std::string, std::function<void(CDescription&)>> makers = {
        {"Classic", [&](CDescription& skin) { MakeClassic(skin, art); }},
        {"Sunrise", [&](CDescription& skin) { MakeSunrise(skin, art); }},
        {"Paper plane",
         [&](CDescription& skin)
         {
             MakeRemind(skin, art, "Paper plane",
                        {DrawPlaneFrame, 8, 90, 4, kSkinDirectionHorizontal, false, small});
         }},
        {"Bouncing ball",
         [&](CDescription& skin)
         {
             MakeRemind(skin, art, "Bouncing ball",
                        {DrawBallFrame, 10, 60, 3, kSkinDirectionVertical, true, small});
         }},
        {"Butterfly",
         [&](CDescription& skin)
         {
             MakeRemind(skin, art, "Butterfly",
                        {DrawButterflyFrame, 6, 110, 2, kSkinDirectionHorizontal, true, small});
         }},
    };

    for (const DefaultSkin& skin : GetDefaultSkins())
    {
        CDescription description(skin.strName, skin.nKind);
        // at() throws when a listed skin has no maker, so a new entry in GetDefaultSkins needs one
        // in this map.
        makers.at(skin.strName)(description);
        const fs::path path = fs::path(strFolder) / (Stem(skin.strFile) + ".json");
        if (!WriteText(path, description.ToJson()))
        {
            art.Failed("cannot write " + path.string());
        }
    }
    if (!art.GetError().empty())
    {
        strReport = art.GetError();
        return false;
    }
    // The counts are fixed text and have to be changed along with the list, here and in
    // WriteDefaultSkins.
    strReport = "Drew 2 main window skins and 3 remind window skins.";
    return true;
}

bool WriteDefaultSkins(const std::string& strProgramFolder, std::string& strReport)
{
    const std::unique_ptr<CSkinManager> pManager = OpenSkinLibrary(strProgramFolder);
    if (!pManager->IsReady())
    {
        strReport = pManager->GetInitError();
        return false;
    }
    std::vector<std::string> arrNames;
    // A library that already holds a skin counts as success, so calling this at each start is
    // harmless.
    if (pManager->GetSkinNames(arrNames) > 0)
    {
        strReport = "The skins folder holds skins already; nothing was written.";
        return true;
    }

    // Lives until the function returns, so the sources and exports still exist during the import
    // and are removed on every way out.
    const CScratchFolder scratch;
    if (scratch.path().empty())
    {
        strReport = std::string("cannot make a temporary folder: ") + std::strerror(errno);
        return false;
    }
    const std::string strSources = (scratch.path() / "sources").string();
    if (!WriteDefaultSkinSources(strSources, strReport))
    {
        return false;
    }
    std::vector<std::string> arrExports;
    try
    {
        for (const DefaultSkin& skin : GetDefaultSkins())
        {
            const std::string strExport = (scratch.path() / skin.strFile).string();
            PackSkin((fs::path(strSources) / (Stem(skin.strFile) + ".json")).string(), strExport);
            arrExports.push_back(strExport);
        }
        // The import starts only after every skin has been packed, so a packing error leaves the
        // library without a partial set.
        ImportSkinFiles(*pManager, arrExports);
    }
    catch (const SkinToolError& error)
    {
        strReport = error.what();
        return false;
    }
    strReport = "Wrote 2 main window skins and 3 remind window skins.";
    return true;
}
