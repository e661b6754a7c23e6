// The skin commands of brevio-cli: skin info, skin pack, skin import and skin help.

#include "cli/cli.h"
#include "core/program_folder.h"
#include "skins/skin_manager.h"
#include "skins/skin_pack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace
{

// Printed as it stands by SkinHelp. The list of keys describes what SkinJson writes, so a key
// changed there has to be changed here too.
constexpr const char* kSkinHelp = R"(brevio-cli skin commands

  skin info [--json] FILE
      Shows a ".skm"/".skr" export or a ".skin" record of a skin library. The file is only
      read. Element, position and frame tables, and the embedded picture files.
      --json writes one object with these keys:
        file          the path given
        kind          "main" or "remind"
        name          the skin's name
        elapse        milliseconds between frames
        speed         pixels per frame tick
        direction     "horizontal" or "vertical" (the stored number when it is neither)
        reciprocate   true or false
        elements      element name -> {index, picture, transparent, region}
        positions     base name ("Skin button", "Time symbol", ...) -> [x, y]
        frames        [{picture, transparent, region}] in playing order
        files         [{path, bytes, embedded, picture}] in the skin's file order; embedded is
                      the file's last-write time in seconds since 1970 UTC (null when none is
                      kept); picture is {width, height, format} or null when the bytes do not
                      decode
        trailingBytes bytes after the record (the program ignores them)
      transparent is "#RRGGBB", "none" (opaque) or, for a stored value that is neither,
      "0xXXXXXXXX"; region is {bounds: [left, top, right, bottom], rectangles}.

  skin pack DESCRIPTION.json OUT
      Builds a skin from pictures and parameters (see docs/skin-description.md) and writes it
      as OUT: ".skm" for a main window skin, ".skr" for a remind window skin. Picture paths
      are stored as written; relative ones are read from the description's folder.

  skin import [--if-empty] FILE...
      Imports exports into the skin library of the data folder (--data, else the program
      folder), as the skin editor's "Import" does. Every file is read first: a damaged one
      imports nothing. When random skins are off, the first main window skin named becomes
      the current one. --if-empty imports only into a library that holds no skins yet.
)";

// The length is passed on, so zero bytes in the text are written as well. A failure that shows
// only when the buffer is flushed is caught at the end of RunCli.
void WriteOut(const std::string& bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    {
        throw CliError("cannot write to standard output");
    }
}

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Counts bytes, not characters, so a name with non-ASCII letters gets fewer spaces than it needs
// to line up. Text longer than the width is kept whole. Pad("name", 13) adds nine spaces.
std::string Pad(std::string text, std::size_t nWidth)
{
    if (text.size() < nWidth)
    {
        text.append(nWidth - text.size(), ' ');
    }
    return text;
}

// The "?" stays when gmtime_r cannot express the time, as with a year too large for std::tm.
std::string UtcText(std::int64_t nSeconds)
{
    const auto t = static_cast<std::time_t>(nSeconds);
    std::tm tm{};
    char text[32] = "?";
    if (gmtime_r(&t, &tm) != nullptr)
    {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    }
    return text;
}

// The base names whose position a skin of the kind uses, then any other that is set.
std::vector<std::string> PositionKeys(const CSkin& skin)
{
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const std::string_view name : g_szSkinElementNames)
    {
        const std::string strBase = CSkin::GetBaseName(name);
        // Several element names can share one base name; the first one met sets the place in the
        // result, and the others are skipped.
        if (!seen.insert(strBase).second)
        {
            continue;
        }
        // A main window skin uses every base name but that of the main window element itself; a
        // remind window skin uses only the time symbol.
        const bool bUsed = skin.GetKind() == kSkinKindMain
                               ? strBase != g_szSkinElementNames[kElementMainWindow]
                               : strBase == kTimeSymbolBase;
        // A position the skin's kind does not use is still listed when it is not 0, 0, so stored
        // values do not go unnoticed.
        if (bUsed || skin.GetElementPos(std::string(name)) != QPoint(0, 0))
        {
            keys.push_back(strBase);
        }
    }
    return keys;
}

// The name GetElementPos answers for a base name.
std::string PositionQuery(const std::string& strBase)
{
    // Picks the first element name with this base, the same one PositionKeys tested, so the
    // position shown is the one that put the key in the list.
    for (const std::string_view name : g_szSkinElementNames)
    {
        if (CSkin::GetBaseName(name) == strBase)
        {
            return std::string(name);
        }
    }
    return strBase;
}

// A picture or a transparent colour is enough to count as set. An element with a region alone is
// left out of both outputs.
bool HasElement(const CSkin& skin, const std::string& strName)
{
    return !skin.GetElementPicturePath(strName).empty() ||
           skin.GetElementColor(strName) != kNoColor;
}

// An empty result stands for a stored number that is neither direction; both callers then show the
// number itself.
std::string DirectionWord(int nDirection)
{
    return nDirection == kSkinDirectionHorizontal ? "horizontal"
           : nDirection == kSkinDirectionVertical ? "vertical"
                                                  : std::string();
}

// What `skin info` shows of one embedded file. nEmbedded has a meaning only when bTime is set, and
// the size and format only when bPicture is.
struct FileFacts
{
    std::string strPath;
    std::size_t nBytes = 0;
    std::int64_t nEmbedded = 0;
    bool bTime = false;
    bool bPicture = false;
    int nWidth = 0;
    int nHeight = 0;
    std::string strFormat;
};

std::vector<FileFacts> GetFiles(const CSkin& skin)
{
    std::vector<FileFacts> files;
    for (std::size_t i = 0; i < skin.GetFileCount(); ++i)
    {
        FileFacts facts;
        facts.strPath = skin.GetFileName(i);
        const std::span<const std::uint8_t> data = skin.GetFileData(i);
        facts.nBytes = data.size();
        facts.nEmbedded = skin.GetImportTime(facts.strPath);
        // NeverImported is a marker and not a time, so it has to be told apart here, before
        // anything formats it as a date.
        facts.bTime = facts.nEmbedded != CSkin::NeverImported();
        CSharedBitmap picture;
        // Bytes that do not decode are no error: the file is still listed, with a null picture in
        // the JSON and "not a picture" in the text.
        if (picture.LoadFromMemory(data.data(), data.size()))
        {
            facts.bPicture = true;
            facts.nWidth = picture.GetWidth();
            facts.nHeight = picture.GetHeight();
            facts.strFormat = picture.GetDecodedFormat();
        }
        files.push_back(facts);
    }
    return files;
}

QJsonObject RegionJson(const CSharedRgn& region)
{
    // The four numbers are the edges of the bounding box, not a corner with a width and height.
    const RgnRect box = region.GetRgnBox();
    return QJsonObject{
        {"bounds", QJsonArray{box.left, box.top, box.right, box.bottom}},
        {"rectangles", static_cast<qint64>(region.GetRectCount())},
    };
}

std::string RegionText(const CSharedRgn& region)
{
    const RgnRect box = region.GetRgnBox();
    return std::to_string(box.left) + "," + std::to_string(box.top) + "-" +
           std::to_string(box.right) + "," + std::to_string(box.bottom) + " (" +
           std::to_string(region.GetRectCount()) + " rectangles)";
}

// Builds the object for --json from the same helpers SkinText uses, so both forms show the same
// elements, positions and files.
QJsonObject SkinJson(const CSkin& skin, const std::string& strFile, std::size_t nTrailing)
{
    QJsonObject root;
    root["file"] = Utf8(strFile);
    root["kind"] = Utf8(SkinKindWord(skin.GetKind()));
    root["name"] = Utf8(skin.GetName());
    root["elapse"] = skin.GetElapse();
    root["speed"] = skin.GetSpeed();
    const std::string strDirection = DirectionWord(skin.GetDirection());
    // Both branches are wrapped in QJsonValue because the conditional operator needs one common
    // type for the number and the string.
    root["direction"] =
        strDirection.empty() ? QJsonValue(skin.GetDirection()) : QJsonValue(Utf8(strDirection));
    root["reciprocate"] = skin.GetReciprocate();

    QJsonObject elements;
    for (int i = 0; i < kSkinElementCount; ++i)
    {
        const std::string strName = SkinElementName(i);
        if (!HasElement(skin, strName))
        {
            continue;
        }
        // QJsonObject keeps its keys sorted by name, so the index is what lets a reader restore
        // the skin's own order. Skipped elements leave gaps in it.
        elements[Utf8(strName)] = QJsonObject{
            {"index", i},
            {"picture", Utf8(skin.GetElementPicturePath(strName))},
            {"transparent", Utf8(FormatSkinColor(skin.GetElementColor(strName)))},
            {"region", RegionJson(skin.GetElementRegion(strName))},
        };
    }
    root["elements"] = elements;

    QJsonObject positions;
    for (const std::string& strBase : PositionKeys(skin))
    {
        const QPoint pos = skin.GetElementPos(PositionQuery(strBase));
        positions[Utf8(strBase)] = QJsonArray{pos.x(), pos.y()};
    }
    root["positions"] = positions;

    // An array, because an object would sort the frames by name and merge two that use the same
    // picture.
    QJsonArray frames;
    for (int i = 0; i < skin.GetFrameCount(); ++i)
    {
        frames.append(QJsonObject{
            {"picture", Utf8(skin.GetFrameName(i))},
            {"transparent", Utf8(FormatSkinColor(skin.GetFrameColor(i)))},
            {"region", RegionJson(skin.GetFrameRegion(i))},
        });
    }
    root["frames"] = frames;

    QJsonArray files;
    for (const FileFacts& facts : GetFiles(skin))
    {
        QJsonObject file{
            {"path", Utf8(facts.strPath)},
            {"bytes", static_cast<qint64>(facts.nBytes)},
            {"embedded", facts.bTime ? QJsonValue(static_cast<qint64>(facts.nEmbedded))
                                     : QJsonValue(QJsonValue::Null)},
        };
        file["picture"] = facts.bPicture ? QJsonValue(QJsonObject{
                                               {"width", facts.nWidth},
                                               {"height", facts.nHeight},
                                               {"format", Utf8(facts.strFormat)},
                                           })
                                         : QJsonValue(QJsonValue::Null);
        files.append(file);
    }
    root["files"] = files;
    // QJsonValue has no constructor for std::size_t, so sizes are converted to qint64. The key is
    // written even when the count is 0.
    root["trailingBytes"] = static_cast<qint64>(nTrailing);
    return root;
}

std::string SkinText(const CSkin& skin, std::size_t nTrailing)
{
    std::string out;
    // Labels are filled to 13 columns, so the longest one, "reciprocate" with 11 letters, still
    // has two spaces before its value.
    auto line = [&out](const std::string& key, const std::string& value)
    { out += Pad(key, 13) + value + "\n"; };
    line("kind", SkinKindWord(skin.GetKind()) + " window skin");
    line("name", skin.GetName());
    line("elapse", std::to_string(skin.GetElapse()) + " ms");
    line("speed", std::to_string(skin.GetSpeed()));
    const std::string strDirection = DirectionWord(skin.GetDirection());
    line("direction",
         strDirection.empty() ? std::to_string(skin.GetDirection()) + " (unknown)" : strDirection);
    line("reciprocate", skin.GetReciprocate() ? "yes" : "no");

    // The rows are gathered apart, because the line with their count goes above them and the count
    // is known only after the loop.
    std::string rows;
    int nElements = 0;
    for (int i = 0; i < kSkinElementCount; ++i)
    {
        const std::string strName = SkinElementName(i);
        if (!HasElement(skin, strName))
        {
            continue;
        }
        ++nElements;
        char index[16];
        // Makes five characters up to index 9999, "  12 " for 12, so the names start in one
        // column.
        std::snprintf(index, sizeof index, "%4d ", i);
        // The picture path comes last because its length is not limited; any column behind it
        // would be pushed out of line.
        rows += std::string("  ") + index + Pad(strName, 29) +
                Pad(FormatSkinColor(skin.GetElementColor(strName)), 11) +
                Pad(RegionText(skin.GetElementRegion(strName)), 36) +
                skin.GetElementPicturePath(strName) + "\n";
    }
    line("elements", std::to_string(nElements));
    out += rows;

    const std::vector<std::string> positionKeys = PositionKeys(skin);
    line("positions", std::to_string(positionKeys.size()));
    for (const std::string& strBase : positionKeys)
    {
        const QPoint pos = skin.GetElementPos(PositionQuery(strBase));
        out += "  " + Pad(strBase, 24) + std::to_string(pos.x()) + ", " + std::to_string(pos.y()) +
               "\n";
    }

    line("frames", std::to_string(skin.GetFrameCount()));
    for (int i = 0; i < skin.GetFrameCount(); ++i)
    {
        char index[16];
        std::snprintf(index, sizeof index, "%4d ", i);
        out += std::string("  ") + index + Pad(FormatSkinColor(skin.GetFrameColor(i)), 11) +
               Pad(RegionText(skin.GetFrameRegion(i)), 36) + skin.GetFrameName(i) + "\n";
    }

    // Fetched once and walked twice, for the total and for the rows, since GetFiles tries to
    // decode every embedded file.
    const std::vector<FileFacts> files = GetFiles(skin);
    std::size_t nTotal = 0;
    for (const FileFacts& facts : files)
    {
        nTotal += facts.nBytes;
    }
    line("files", std::to_string(files.size()) + ", " + std::to_string(nTotal) + " bytes");
    for (const FileFacts& facts : files)
    {
        const std::string strPicture = facts.bPicture ? std::to_string(facts.nWidth) + "x" +
                                                            std::to_string(facts.nHeight) + " " +
                                                            facts.strFormat
                                                      : "not a picture";
        // The size, the picture facts and the time have fixed widths, with the path last. A UTC
        // time with a four-digit year takes 23 of its 25 columns.
        out += "  " + Pad(std::to_string(facts.nBytes), 10) + Pad(strPicture, 16) +
               Pad(facts.bTime ? UtcText(facts.nEmbedded) : "no time", 25) + facts.strPath + "\n";
    }
    // Unlike the JSON form, the text mentions trailing bytes only when there are some.
    if (nTrailing > 0)
    {
        line("trailing", std::to_string(nTrailing) + " bytes after the record");
    }
    return out;
}

int SkinInfo(const CliArgs& args)
{
    // Run has already checked that exactly one plain argument is present.
    const std::string& strFile = args.positional[0];
    CSkin skin(nullptr);
    std::size_t nTrailing = 0;
    try
    {
        nTrailing = ReadSkinRecordFile(strFile, skin);
    }
    catch (const SkinToolError& error)
    {
        // Turned into a CliError, the type RunCli reports without the words "unexpected error" in
        // front.
        throw CliError(error.what());
    }
    if (args.Flag("--json"))
    {
        WriteOut(QJsonDocument(SkinJson(skin, strFile, nTrailing))
                     .toJson(QJsonDocument::Indented)
                     .toStdString());
    }
    else
    {
        WriteOut(SkinText(skin, nTrailing));
    }
    return 0;
}

int SkinPack(const CliArgs& args)
{
    // Taken before packing, so that a failure can drop the messages of this step alone. After a
    // success they stay held and RunCli prints them as warnings.
    const std::size_t mark = CoreMessageMark();
    try
    {
        PackSkin(args.positional[0], args.positional[1]);
    }
    catch (const SkinToolError& error)
    {
        // The returned text is ignored on purpose: the error line carries the wording of the
        // exception only.
        TakeCoreMessages(mark);
        throw CliError(error.what());
    }
    return 0;
}

// Opens the library, stops early for --if-empty when skins are present, then imports all the files
// in one call and prints a line for each skin it returns.
int SkinImport(const CliArgs& args)
{
    std::unique_ptr<CSkinManager> pManager;
    {
        // A fresh data folder has no skin list yet; the library says so, which is no news.
        const std::string strFolder = GetProgramFolder();
        struct stat st
        {
        };
        // Looked up before the library is opened, so the answer describes the folder as it was
        // found. The path is joined without a slash, so GetProgramFolder has to return one at its
        // end.
        const bool bFresh = ::stat((strFolder + "skins/skinlist.cfg").c_str(), &st) != 0;
        const std::size_t mark = CoreMessageMark();
        pManager = OpenSkinLibrary(strFolder);
        // Messages are dropped only for a new folder that opened properly. In an existing library
        // they stay held, and show as warnings if the command succeeds.
        if (bFresh && pManager->IsReady())
        {
            TakeCoreMessages(mark);
        }
    }
    if (!pManager->IsReady())
    {
        throw CliError(pManager->GetInitError());
    }
    std::vector<std::string> arrNames;
    // The names are counted only when the flag is given. A library with skins is a normal outcome
    // here: status 0 and a line on standard output.
    if (args.Flag("--if-empty") && pManager->GetSkinNames(arrNames) > 0)
    {
        WriteOut("the skin library holds skins already; nothing was imported\n");
        return 0;
    }
    // A second mark, so that a failed import drops its own messages and leaves those from opening
    // the library in the list.
    const std::size_t mark = CoreMessageMark();
    std::vector<CSkin*> arrSkins;
    try
    {
        arrSkins = ImportSkinFiles(*pManager, args.positional);
    }
    catch (const SkinToolError& error)
    {
        TakeCoreMessages(mark);
        throw CliError(error.what());
    }
    std::string out;
    for (const CSkin* pSkin : arrSkins)
    {
        // Tabs separate the id, the kind and the name: a main window skin with id 3 called Blue
        // gives "imported 3", "main" and "Blue".
        out += "imported " + std::to_string(pSkin->GetID()) + "\t" +
               SkinKindWord(pSkin->GetKind()) + "\t" + pSkin->GetName() + "\n";
    }
    WriteOut(out);
    return 0;
}

// Serves both `skin help` and the bare `skin`. "skin foo" matches only the one-word command and
// arrives here with "foo" as a plain argument, which gets an error naming it. "skin help foo" does
// not come this far, as Run refuses the extra argument.
int SkinHelp(const CliArgs& args)
{
    if (!args.positional.empty())
    {
        throw CliError("unknown skin command \"" + args.positional[0] +
                       "\" (try brevio-cli skin help)");
    }
    WriteOut(kSkinHelp);
    return 0;
}

} // namespace

void RegisterSkinCommands()
{
    // The values follow the order of the fields in CliCommand: words, usage, options with a value,
    // smallest and largest argument count, function, flags. The two counts are easily swapped
    // without the compiler noticing.
    RegisterCliCommand({{"skin", "info"}, "[--json] FILE", {}, 1, 1, SkinInfo, {"--json"}});
    RegisterCliCommand({{"skin", "pack"}, "DESCRIPTION.json OUT.skm|OUT.skr", {}, 2, 2, SkinPack});
    // The largest count is the limit of std::size_t, so the number of files is in effect open.
    RegisterCliCommand({{"skin", "import"},
                        "[--if-empty] FILE...",
                        {},
                        1,
                        std::numeric_limits<std::size_t>::max(),
                        SkinImport,
                        {"--if-empty"}});
    RegisterCliCommand(
        {{"skin", "help"}, "(the skin commands and the keys of --json)", {}, 0, 0, SkinHelp});
    // Catches whatever follows "skin" without naming a longer command. It can be registered in any
    // position, since Run prefers the command with more matching words. The open argument count
    // lets SkinHelp report the unknown word instead of Run printing the usage line.
    RegisterCliCommand({{"skin"},
                        "(the same as skin help)",
                        {},
                        0,
                        std::numeric_limits<std::size_t>::max(),
                        SkinHelp});
}
