/*
 * Turns a JSON skin description into a skin export, and reads or imports exports that already
 * exist. Packing goes one way: the output extension fixes the kind, the JSON becomes a SkinSpec,
 * the pictures are tried out, and only then is a skin filled in a scratch library and exported
 * from there. Errors travel as SkinToolError, so undoing temporary state is left to the
 * destructors of small guard classes. The working folder, the message sink and the program folder
 * override are changed for a while, so code that depends on them must not run at the same time.
 */
#include "skins/skin_pack.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "skins/skin_manager.h"
#include "toolkit/shared_bitmap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

constexpr int kMaxElapse = 60000; // a minute between frames
constexpr int kMaxSpeed = 100;    // the editor's range
// Ties the range of x and y to the limit on a picture's side, so both move together if that limit
// changes.
constexpr int kMaxPosition = CSharedBitmap::kMaxPictureSide;

// The noreturn mark lets functions such as KindOfOutput end in a call to this without a return
// value after it.
[[noreturn]] void Fail(const std::string& text)
{
    throw SkinToolError(text);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The separator goes in front of a text once something has been joined: "a" and "b" give "a; b".
// No texts give an empty result, which CMessageCatcher::Take uses to tell that there is nothing to
// add.
std::string Join(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
    {
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined;
}

// An empty file is no error here and gives an empty string; callers that need content, such as
// DecodePicture, check for it themselves.
std::string ReadWholeFile(const std::string& strPath)
{
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat st
    {
    };
    if (::stat(strPath.c_str(), &st) != 0)
    {
        Fail("cannot open " + strPath + ": " + std::strerror(errno));
    }
    // Keeps folders, pipes and devices out before the stream is opened, so a folder gets a clear
    // message and a pipe cannot block the read.
    if (!S_ISREG(st.st_mode))
    {
        Fail(strPath + " is not a file");
    }
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
    {
        Fail("cannot open " + strPath + ": " + std::strerror(errno));
    }
    // The extra parentheses stop the line from being parsed as a function declaration. The buffer
    // iterators take the bytes as they are, without skipping white space.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        Fail("cannot read " + strPath + ": " + std::strerror(errno));
    }
    return bytes;
}

// Holds back the core's messages while it lives. What is not taken goes on to the previous
// sink afterwards, so nothing the core says is lost.
class CMessageCatcher
{
public:
    // The sink holds a pointer to this object, which is why the class cannot be copied and must
    // stay alive until the destructor has put the old sink back.
    CMessageCatcher()
        : m_previous(SetMessageSink([this](const std::string& text) { m_texts.push_back(text); }))
    {
    }
    ~CMessageCatcher()
    {
        // The old sink must return before the loop: otherwise ShowMessage would append to m_texts
        // while it is being walked.
        SetMessageSink(m_previous);
        for (const std::string& text : m_texts)
        {
            ShowMessage(text);
        }
    }
    CMessageCatcher(const CMessageCatcher&) = delete;
    CMessageCatcher& operator=(const CMessageCatcher&) = delete;

    // ": " and the messages so far, or nothing when there are none.
    std::string Take()
    {
        const std::string text = Join(m_texts);
        // Emptied so that a message which has gone into an error text is not shown a second time
        // by the destructor. Messages "a" and "b" come back once as ": a; b", and the next call
        // returns nothing.
        m_texts.clear();
        return text.empty() ? text : ": " + text;
    }
    // Unlike Take, this discards the messages for good, and the destructor then has nothing to
    // pass on.
    void Drop() { m_texts.clear(); }

private:
    // Declared before m_previous so that it is already constructed when the initializer of
    // m_previous installs the sink that writes to it.
    std::vector<std::string> m_texts;
    MessageSink m_previous;
};

// Relative picture paths are stored as written, so the skin names no folder of the machine
// that packed it; the skin's own operations embed files by those paths.
class CWorkingFolder
{
public:
    // The old folder is noted before the change. If the new one cannot be entered, the constructor
    // throws, no destructor runs, and the working folder is still the old one.
    explicit CWorkingFolder(const fs::path& folder) : m_previous(fs::current_path())
    {
        fs::current_path(folder);
    }
    ~CWorkingFolder()
    {
        std::error_code error;
        // The overload with an error code does not throw for a folder that has gone, which matters
        // because the destructor may run while another exception is on its way.
        fs::current_path(m_previous, error);
    }
    CWorkingFolder(const CWorkingFolder&) = delete;
    CWorkingFolder& operator=(const CWorkingFolder&) = delete;

private:
    fs::path m_previous;
};

// A library of its own in a temporary folder: only the library gives a skin its kind.
class CScratchLibrary
{
public:
    CScratchLibrary()
    {
        // mkdtemp writes the final name over the six X characters, so it needs a writable string,
        // and strTemplate names the new folder afterwards.
        std::string strTemplate = (fs::temp_directory_path() / "brevio-pack-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) == nullptr)
        {
            Fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        }
        m_folder = strTemplate;
        m_pManager = OpenSkinLibrary(m_folder.string());
    }
    ~CScratchLibrary()
    {
        // Reset by hand because members are destroyed only after the destructor body, and the
        // manager would then outlive the folder it works in.
        m_pManager.reset();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }
    CScratchLibrary(const CScratchLibrary&) = delete;
    CScratchLibrary& operator=(const CScratchLibrary&) = delete;

    CSkinManager& Manager() { return *m_pManager; }

private:
    fs::path m_folder;
    std::unique_ptr<CSkinManager> m_pManager;
};

// ---- the description -----------------------------------------------------------------------

struct PictureSpec
{
    std::string strWhere; // `element "Main window"`, `frame 2`
    std::string strPath;  // as written
    ColorRef color = kNoColor;
};

struct PositionSpec
{
    std::string strName; // a name SetElementPos takes
    QPoint pos;
    // Where the position was given, kept so that a later conflict can name both places.
    std::string strWhere;
};

struct SkinSpec
{
    int nKind = kSkinKindMain;
    std::string strName;
    std::vector<std::pair<std::string, PictureSpec>> arrElements; // in element index order
    // One entry per base name, because elements that share a base name share one position.
    std::map<std::string, PositionSpec> mapPositions;             // by base name
    std::vector<PictureSpec> arrFrames;
    int nElapse = 0;
    int nSpeed = 0;
    int nDirection = kSkinDirectionHorizontal;
    bool bReciprocate = false;
};

// Used to quote a rejected number in messages. Whole numbers below 1e15 are written out in full,
// so 100000000 does not turn into "1e+08", while 12.5 stays "12.5". The size test comes first and
// also keeps infinity away from the integer cast.
std::string NumberText(double d)
{
    if (std::abs(d) < 1e15 && d == std::floor(d))
    {
        return std::to_string(static_cast<long long>(d));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", d);
    return text;
}

bool IsBaseName(const std::string& strName)
{
    for (const std::string_view name : g_szSkinElementNames)
    {
        if (CSkin::GetBaseName(name) == strName)
        {
            return true;
        }
    }
    return false;
}

// The name SetElementPos takes for a base name or an element name.
std::string PositionName(const std::string& strKey)
{
    // Full element names and the time symbol's base pass unchanged; another base name becomes the
    // first table entry with that base. An unknown name would give an empty string, but the reader
    // checks its names before they get here.
    if (strKey == kTimeSymbolBase || CSkin::IsElementName(strKey))
    {
        return strKey;
    }
    for (const std::string_view name : g_szSkinElementNames)
    {
        if (CSkin::GetBaseName(name) == strKey)
        {
            return std::string(name);
        }
    }
    return std::string();
}

// Checks a description and collects it in m_spec, throwing at the first problem with the file's
// name in front. Results pile up in m_spec, so a reader serves for one description only.
class CDescriptionReader
{
public:
    CDescriptionReader(std::string strFile, int nKind) : m_strFile(std::move(strFile))
    {
        // Set before any JSON is looked at, so IsRemind can be relied on from the first check.
        m_spec.nKind = nKind;
    }

    SkinSpec Read(const QJsonObject& root)
    {
        static const std::set<std::string> kKeys = {
            "kind",        "name",     "elapse",    "speed",  "direction",
            "reciprocate", "elements", "positions", "frames",
        };
        // Unknown keys are refused up front; a misspelt optional key such as "elapes" would
        // otherwise be dropped silently and its default used.
        for (auto it = root.begin(); it != root.end(); ++it)
        {
            if (kKeys.count(it.key().toStdString()) == 0)
            {
                Error("unknown key " + Quoted(it.key().toStdString()));
            }
        }
        // QJsonObject gives an undefined value for a key that is absent. ReadKind accepts that, as
        // the kind is already known, while ReadName treats it as an error.
        ReadKind(root.value("kind"));
        ReadName(root.value("name"));
        if (root.contains("elements"))
        {
            ReadElements(root.value("elements"));
        }
        if (root.contains("positions"))
        {
            ReadPositions(root.value("positions"));
        }
        if (root.contains("frames"))
        {
            ReadFrames(root.value("frames"));
        }
        // Must come after ReadFrames, because the rules for remind skins at its end look at the
        // frames collected so far.
        ReadAnimation(root);
        return m_spec;
    }

private:
    [[noreturn]] void Error(const std::string& text) const { Fail(m_strFile + ": " + text); }

    bool IsRemind() const { return m_spec.nKind == kSkinKindRemind; }

    // JSON numbers arrive as doubles. Fractions are refused before the range is tested, and the
    // cast comes last, so it is always exact and within int. For "elapse", 12.5 fails as not whole
    // and 70000 fails as outside 0 to 60000.
    int Whole(const QJsonValue& value, const std::string& strWhat, int nMin, int nMax) const
    {
        if (!value.isDouble())
        {
            Error(strWhat + " must be a number");
        }
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::floor(d))
        {
            Error(strWhat + " must be a whole number (is " + NumberText(d) + ")");
        }
        if (d < nMin || d > nMax)
        {
            Error(strWhat + " must be from " + std::to_string(nMin) + " to " +
                  std::to_string(nMax) + " (is " + NumberText(d) + ")");
        }
        return static_cast<int>(d);
    }

    std::string Text(const QJsonValue& value, const std::string& strWhat) const
    {
        if (!value.isString() || value.toString().isEmpty())
        {
            Error(strWhat + " must be a text that is not empty");
        }
        return value.toString().toStdString();
    }

    void ReadKind(const QJsonValue& value) const
    {
        if (value.isUndefined())
        {
            return;
        }
        const std::string strWord = value.isString() ? value.toString().toStdString() : "";
        if (strWord != "main" && strWord != "remind")
        {
            Error("\"kind\" must be \"main\" or \"remind\"");
        }
        // The description's kind is only compared with the one from the output extension and never
        // replaces it: "remind" together with an output ending in .skm is an error.
        if (strWord != SkinKindWord(m_spec.nKind))
        {
            Error("\"kind\" is \"" + strWord + "\" but the output file's extension " +
                  SkinKindExtension(m_spec.nKind) + " is for a " + SkinKindWord(m_spec.nKind) +
                  " window skin");
        }
    }

    void ReadName(const QJsonValue& value)
    {
        if (value.isUndefined())
        {
            Error("\"name\" is missing");
        }
        m_spec.strName = Text(value, "\"name\"");
    }

    ColorRef Color(const QJsonValue& value, const std::string& strWhere) const
    {
        if (value.isUndefined())
        {
            return kNoColor;
        }
        // The optional keeps two cases apart: "none" is a valid answer that holds kNoColor,
        // whereas unreadable text such as "red" gives no value and is an error.
        const std::optional<ColorRef> color =
            value.isString() ? ParseSkinColor(value.toString().toStdString()) : std::nullopt;
        if (!color)
        {
            Error(strWhere + ": \"transparent\" must be \"#RRGGBB\" or \"none\"");
        }
        return *color;
    }

    QPoint Point(const QJsonValue& value, const std::string& strWhere) const
    {
        const QJsonArray pair = value.toArray();
        if (!value.isArray() || pair.size() != 2)
        {
            Error(strWhere + " must be [x, y]");
        }
        return QPoint(Whole(pair[0], strWhere + " x", 0, kMaxPosition),
                      Whole(pair[1], strWhere + " y", 0, kMaxPosition));
    }

    // Takes positions from both "elements" and "positions". Repeating the same position for a base
    // name is fine, but [10, 5] in one place and [10, 6] in another is an error that names both.
    // When they agree, the later entry replaces the earlier one.
    void AddPosition(const std::string& strKey, const QPoint& pos, const std::string& strWhere)
    {
        const std::string strBase = CSkin::GetBaseName(strKey);
        if (IsRemind() && strBase != kTimeSymbolBase)
        {
            Error(strWhere + ": a remind window skin has no " + Quoted(strBase));
        }
        auto it = m_spec.mapPositions.find(strBase);
        if (it != m_spec.mapPositions.end() && it->second.pos != pos)
        {
            Error(strWhere + " and " + it->second.strWhere + " give " + Quoted(strBase) +
                  " two different positions");
        }
        m_spec.mapPositions[strBase] = PositionSpec{PositionName(strKey), pos, strWhere};
    }

    PictureSpec Picture(const QJsonObject& object, const std::string& strWhere) const
    {
        PictureSpec picture;
        picture.strWhere = strWhere;
        // A missing "picture" is undefined and is refused by Text, which is how a frame without a
        // picture is caught; ReadElements sorts that case out before it calls this.
        picture.strPath = Text(object.value("picture"), strWhere + ": \"picture\"");
        picture.color = Color(object.value("transparent"), strWhere);
        return picture;
    }

    void ReadElements(const QJsonValue& value)
    {
        if (!value.isObject())
        {
            Error("\"elements\" must be an object of element names");
        }
        const QJsonObject elements = value.toObject();
        for (auto it = elements.begin(); it != elements.end(); ++it)
        {
            const std::string strName = it.key().toStdString();
            const std::string strWhere = "element " + Quoted(strName);
            if (!CSkin::IsElementName(strName))
            {
                Error(strWhere + ": unknown element name");
            }
            if (IsRemind() && CSkin::GetBaseName(strName) != kTimeSymbolBase)
            {
                Error(strWhere + ": a remind window skin has only the \"Time symbol\" elements");
            }
            if (!it.value().isObject())
            {
                Error(strWhere + " must be an object");
            }
            const QJsonObject element = it.value().toObject();
            for (auto key = element.begin(); key != element.end(); ++key)
            {
                const QString k = key.key();
                if (k != "picture" && k != "transparent" && k != "position")
                {
                    Error(strWhere + ": unknown key " + Quoted(k.toStdString()));
                }
            }
            if (element.contains("position"))
            {
                AddPosition(strName, Point(element.value("position"), strWhere + " position"),
                            strWhere);
            }
            // An element may consist of a position alone, which AddPosition has already stored by
            // now. Skipping the rest keeps arrElements to entries that have a picture, as
            // CheckPictures and BuildSkin expect.
            if (!element.contains("picture"))
            {
                if (element.contains("transparent"))
                {
                    Error(strWhere + ": a transparent colour needs a \"picture\"");
                }
                if (!element.contains("position"))
                {
                    Error(strWhere + " needs a \"picture\" or a \"position\"");
                }
                continue;
            }
            m_spec.arrElements.emplace_back(strName, Picture(element, strWhere));
        }
        // The order of the element table, whatever the order of the keys.
        auto index = [](const std::string& name)
        {
            return std::find(g_szSkinElementNames.begin(), g_szSkinElementNames.end(), name) -
                   g_szSkinElementNames.begin();
        };
        // Names passed IsElementName above and object keys are unique, so the order is fully
        // determined. BuildSkin sets and embeds pictures in this order.
        std::sort(m_spec.arrElements.begin(), m_spec.arrElements.end(),
                  [&](const auto& a, const auto& b) { return index(a.first) < index(b.first); });
    }

    void ReadPositions(const QJsonValue& value)
    {
        if (!value.isObject())
        {
            Error("\"positions\" must be an object");
        }
        const QJsonObject positions = value.toObject();
        for (auto it = positions.begin(); it != positions.end(); ++it)
        {
            const std::string strKey = it.key().toStdString();
            const std::string strWhere = "position " + Quoted(strKey);
            // Both forms are accepted here, a base name or a full element name, whereas "elements"
            // takes full names only.
            if (!IsBaseName(strKey) && !CSkin::IsElementName(strKey))
            {
                Error(strWhere + ": unknown element name");
            }
            AddPosition(strKey, Point(it.value(), strWhere), strWhere);
        }
    }

    void ReadFrames(const QJsonValue& value)
    {
        if (!value.isArray())
        {
            Error("\"frames\" must be an array");
        }
        const QJsonArray frames = value.toArray();
        // An empty array is allowed for a main window skin; only actual frames are refused.
        if (!IsRemind() && !frames.isEmpty())
        {
            Error("frames belong to remind window skins (.skr), not to main window skins");
        }
        for (qsizetype i = 0; i < frames.size(); ++i)
        {
            // Frames are counted from 0 in messages, and the array order is the order in which
            // BuildSkin hands them to the skin.
            const std::string strWhere = "frame " + std::to_string(i);
            if (!frames[i].isObject())
            {
                Error(strWhere + " must be an object");
            }
            const QJsonObject frame = frames[i].toObject();
            for (auto key = frame.begin(); key != frame.end(); ++key)
            {
                if (key.key() != "picture" && key.key() != "transparent")
                {
                    Error(strWhere + ": unknown key " + Quoted(key.key().toStdString()));
                }
            }
            m_spec.arrFrames.push_back(Picture(frame, strWhere));
        }
    }

    void ReadAnimation(const QJsonObject& root)
    {
        // Absent keys leave the defaults of SkinSpec. These values are read for main window skins
        // too, which is why 0 passes the range check here and the stricter minimum follows further
        // down.
        if (root.contains("elapse"))
        {
            m_spec.nElapse = Whole(root.value("elapse"), "\"elapse\"", 0, kMaxElapse);
        }
        if (root.contains("speed"))
        {
            m_spec.nSpeed = Whole(root.value("speed"), "\"speed\"", 0, kMaxSpeed);
        }
        if (root.contains("direction"))
        {
            const QJsonValue direction = root.value("direction");
            // The word or the stored number will do. QJsonValue compares types as well as values,
            // so a number written as text does not match.
            if (direction == QJsonValue("horizontal") ||
                direction == QJsonValue(kSkinDirectionHorizontal))
            {
                m_spec.nDirection = kSkinDirectionHorizontal;
            }
            else if (direction == QJsonValue("vertical") ||
                     direction == QJsonValue(kSkinDirectionVertical))
            {
                m_spec.nDirection = kSkinDirectionVertical;
            }
            else
            {
                Error("\"direction\" must be \"horizontal\" or \"vertical\"");
            }
        }
        if (root.contains("reciprocate"))
        {
            if (!root.value("reciprocate").isBool())
            {
                Error("\"reciprocate\" must be true or false");
            }
            m_spec.bReciprocate = root.value("reciprocate").toBool();
        }
        if (IsRemind())
        {
            // Catches an "elapse" of 0 and one that was left out, since the default is 0 as well.
            if (m_spec.nElapse < 1)
            {
                Error("a remind window skin needs an \"elapse\" from 1 to " +
                      std::to_string(kMaxElapse) + " ms");
            }
            if (m_spec.arrFrames.empty())
            {
                Error("a remind window skin needs at least one frame");
            }
        }
    }

    std::string m_strFile;
    SkinSpec m_spec;
};

int KindOfOutput(const std::string& strOut)
{
    // Only the last suffix counts, dot included: "Blue.v2.SKM" gives ".SKM", which is lowered to
    // ".skm" and means a main window skin.
    const std::string strExt = fs::path(strOut).extension().string();
    std::string strLower;
    for (const char c : strExt)
    {
        // tolower is undefined for negative values other than EOF, and a plain char above 127 can
        // be negative, hence the detour through unsigned char.
        strLower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (strLower == ".skm")
    {
        return kSkinKindMain;
    }
    if (strLower == ".skr")
    {
        return kSkinKindRemind;
    }
    Fail("the output file must end in .skm (main window skin) or .skr (remind window skin): " +
         strOut);
}

// The picture a description names, read and decoded; strWhere says where it is named.
CSharedBitmap DecodePicture(const PictureSpec& picture, const std::string& strWhere,
                            const fs::path& base)
{
    const fs::path path = picture.strPath;
    // Resolved against the description's folder by hand, because the checks run before
    // CWorkingFolder makes that folder the current one. Both ways lead to the same file.
    const std::string strFull = (path.is_absolute() ? path : base / path).string();
    std::string bytes;
    try
    {
        bytes = ReadWholeFile(strFull);
    }
    catch (const SkinToolError& error)
    {
        // Thrown again so that the message also says which element or frame of the description
        // asked for the file.
        Fail(strWhere + ": " + error.what());
    }
    if (bytes.empty())
    {
        Fail(strWhere + " is empty");
    }
    // The largest size accepted is 2,147,483,647 bytes, the top of a signed 32-bit number.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    {
        Fail(strWhere + " is too large for a skin");
    }
    CSharedBitmap probe;
    if (!probe.LoadFromMemory(bytes.data(), bytes.size()))
    {
        Fail(strWhere + " does not decode as a picture");
    }
    return probe;
}

// Every picture must read, decode and give an outline before anything is built: the skin
// itself would take a stand-in without a word.
void CheckPictures(const SkinSpec& spec, const std::string& strDescription, const fs::path& base)
{
    // Pointers into spec, which must therefore stay unchanged while this function runs.
    std::vector<const PictureSpec*> arrPictures;
    for (const auto& [strName, picture] : spec.arrElements)
    {
        arrPictures.push_back(&picture);
    }
    for (const PictureSpec& picture : spec.arrFrames)
    {
        arrPictures.push_back(&picture);
    }
    // One picture at a time: a description may name many large ones.
    std::set<std::pair<std::string, ColorRef>> checked;
    for (const PictureSpec* pPicture : arrPictures)
    {
        // Path and colour together form the key, since the outline depends on the transparent
        // colour. Ten frames with the same file and colour are decoded once, but a second colour
        // for that file is checked again.
        if (!checked.insert({pPicture->strPath, pPicture->color}).second)
        {
            continue;
        }
        const std::string strWhere =
            strDescription + ": " + pPicture->strWhere + ": picture " + Quoted(pPicture->strPath);
        const CSharedBitmap picture = DecodePicture(*pPicture, strWhere, base);
        // The skin would take the whole picture for an outline no window can take; a packed
        // skin must be what its description says.
        CSharedRgn outline;
        std::string strError;
        // The outline itself is thrown away; what counts is whether one can be made with this
        // colour.
        if (!CreateRegionFromPicture(picture, outline, pPicture->color, nullptr, &strError))
        {
            Fail(strWhere + ": " + strError);
        }
    }
}

// Compares the path as the description writes it, character by character, so "a.png" and "./a.png"
// count as different files.
bool IsEmbedded(const CSkin& skin, const std::string& strPath)
{
    for (std::size_t i = 0; i < skin.GetFileCount(); ++i)
    {
        if (skin.GetFileName(i) == strPath)
        {
            return true;
        }
    }
    return false;
}

// Must run with the description's folder as the working folder, because the paths go to the skin
// as written. The setters' results are not consulted; after each picture the skin's own file list
// shows whether it was taken in.
void BuildSkin(CSkin& skin, const SkinSpec& spec, const std::string& strDescription,
               CMessageCatcher& messages)
{
    auto embedded = [&](const PictureSpec& picture)
    {
        if (!IsEmbedded(skin, picture.strPath))
        {
            // Takes the caught messages into the error, so the reason given by the core ends up in
            // the same line.
            Fail(strDescription + ": " + picture.strWhere + ": picture " + Quoted(picture.strPath) +
                 " could not be embedded" + messages.Take());
        }
    };
    for (const auto& [strName, picture] : spec.arrElements)
    {
        skin.SetElementPicture(picture.strPath, strName);
        embedded(picture);
        skin.SetElementColor(strName, picture.color);
    }
    for (const auto& [strBase, position] : spec.mapPositions)
    {
        // The map's key is only the base name; strName holds the form that SetElementPos accepts.
        skin.SetElementPos(position.strName, position.pos.x(), position.pos.y());
    }
    for (const PictureSpec& frame : spec.arrFrames)
    {
        skin.SetFrame(frame.strPath, -1, frame.color);
        embedded(frame);
    }
    skin.SetElapse(spec.nElapse);
    skin.SetSpeed(spec.nSpeed);
    skin.SetDirection(spec.nDirection);
    skin.SetReciprocate(spec.bReciprocate);
}

} // namespace

// ---- public ---------------------------------------------------------------------------------

namespace
{
// Declared ahead so that PackSkin can call it. The unnamed namespace reopened below is the same
// one, so declaration and definition match.
void PackSkinFrom(const std::string& strDescription, const std::string& strOut);
} // namespace

// Keeps SkinToolError as the error callers see: current_path, absolute and temp_directory_path can
// throw filesystem_error, which is converted here, while a SkinToolError from inside passes
// through unchanged.
void PackSkin(const std::string& strDescription, const std::string& strOut)
{
    // Folders that vanish or cannot be entered while the skin is built.
    try
    {
        PackSkinFrom(strDescription, strOut);
    }
    catch (const fs::filesystem_error& error)
    {
        Fail(strDescription + ": " + error.what());
    }
}

namespace
{
void PackSkinFrom(const std::string& strDescription, const std::string& strOut)
{
    // Comes first so that a wrong output name is reported before any file is read.
    const int nKind = KindOfOutput(strOut);
    const std::string text = ReadWholeFile(strDescription);
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    // A syntax error gives a null document. A description that is valid JSON but has an array at
    // the top gets past this and is stopped by the next check.
    if (document.isNull())
    {
        Fail(strDescription + ": bad JSON at offset " + std::to_string(parseError.offset) + ": " +
             parseError.errorString().toStdString());
    }
    if (!document.isObject())
    {
        Fail(strDescription + ": a skin description must be a JSON object");
    }
    const SkinSpec spec = CDescriptionReader(strDescription, nKind).Read(document.object());
    // Made absolute before the parent is taken: a bare "skin.json" has an empty parent path, which
    // could not be entered as a working folder later.
    const fs::path base = fs::absolute(fs::path(strDescription)).parent_path();
    CheckPictures(spec, strDescription, base);

    // Fixed while the caller's working folder is still current, so a relative output path keeps
    // its meaning. Messages go on using strOut as the caller wrote it.
    const std::string strTarget = fs::absolute(fs::path(strOut)).string();
    // Declared before the library so that it catches the messages of its set-up and, as locals are
    // destroyed in reverse order, those of its removal too.
    CMessageCatcher messages;
    CScratchLibrary scratch;
    CSkinManager& manager = scratch.Manager();
    // A fresh library has no skin list yet and says so; that is no news here.
    messages.Drop();
    if (!manager.IsReady())
    {
        Fail("cannot set up a temporary skin library: " + manager.GetInitError());
    }
    CSkin* pSkin = manager.CreateSkin(spec.strName, nKind, 0);
    if (!pSkin)
    {
        Fail("cannot set up a temporary skin library" + messages.Take());
    }
    {
        // The block ends the change of folder as soon as the skin is built, or when building
        // throws.
        CWorkingFolder here(base);
        BuildSkin(*pSkin, spec, strDescription, messages);
    }
    // The first step that touches the output; a failure before this point leaves an existing file
    // alone.
    if (!manager.ExportSkin(pSkin->GetID(), strTarget))
    {
        Fail("cannot write " + strOut + messages.Take());
    }
}
} // namespace

std::size_t ReadSkinRecordFile(const std::string& strPath, CSkin& skin)
{
    const std::string bytes = ReadWholeFile(strPath);
    CArchiveReader reader(bytes, strPath);
    try
    {
        skin.Serialize(reader);
    }
    catch (const CFileError& error)
    {
        // Turns the archive's own error type into the one promised to callers and keeps its text.
        Fail(error.what());
    }
    return reader.GetRemaining();
}

std::vector<CSkin*> ImportSkinFiles(CSkinManager& manager, const std::vector<std::string>& arrFiles)
{
    if (!manager.IsReady())
    {
        Fail(manager.GetInitError());
    }
    for (const std::string& strFile : arrFiles)
    {
        // A trial read into a skin that is thrown away; only an exception matters. It covers the
        // whole list before the first import, so a damaged last file stops the first one as well.
        CSkin probe(nullptr);
        ReadSkinRecordFile(strFile, probe);
    }
    CMessageCatcher messages;
    std::vector<CSkin*> arrSkins;
    CSkin* pFirstMain = nullptr;
    for (const std::string& strFile : arrFiles)
    {
        CSkin* pSkin = manager.ImportSkin(strFile);
        if (!pSkin)
        {
            // An import can still fail after the trial read. Skins imported before it stay in the
            // library, and the message says so if there are any.
            Fail("cannot import " + strFile +
                 (arrSkins.empty() ? std::string() : " (the files before it were imported)") +
                 messages.Take());
        }
        arrSkins.push_back(pSkin);
        // For a remind skin followed by two main window skins, this picks the second file.
        if (!pFirstMain && pSkin->GetKind() == kSkinKindMain)
        {
            pFirstMain = pSkin;
        }
    }
    // Done after the loop, so an import that fails halfway does not change the current skin.
    if (pFirstMain && !manager.GetRandomSkin())
    {
        manager.SetCurrentMainSkin(pFirstMain);
    }
    return arrSkins;
}

std::unique_ptr<CSkinManager> OpenSkinLibrary(const std::string& strFolder)
{
    // Stays empty when there is no program folder to report, and is handed back in that form
    // below.
    std::optional<std::string> previous;
    try
    {
        previous = GetProgramFolder();
    }
    catch (const ProgramFolderError&)
    {
    }
    SetProgramFolderOverride(strFolder);
    // The manager has to be constructed between the two override calls, since it is during
    // construction that strFolder is the program folder.
    auto pManager = std::make_unique<CSkinManager>();
    SetProgramFolderOverride(previous);
    return pManager;
}

std::string FormatSkinColor(ColorRef color)
{
    char text[16];
    const auto value = static_cast<std::uint32_t>(color);
    // Tested before the range: as an unsigned number -1 is 0xFFFFFFFF and would otherwise be
    // printed as a hexadecimal value.
    if (color == kNoColor)
    {
        return "none";
    }
    if (value > 0xFFFFFFu)
    {
        std::snprintf(text, sizeof text, "0x%08X", value);
        return text;
    }
    // Red sits in the lowest byte and is printed first, so the stored value 0x332211 becomes
    // "#112233".
    std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFFu, (value >> 8) & 0xFFu,
                  (value >> 16) & 0xFFu);
    return text;
}

std::optional<ColorRef> ParseSkinColor(std::string_view text)
{
    if (text == "none")
    {
        return kNoColor;
    }
    // The "0x" form that FormatSkinColor writes for odd values is not accepted back; it has ten
    // characters and fails here.
    if (text.size() != 7 || text[0] != '#')
    {
        return std::nullopt;
    }
    int channels[3] = {};
    for (std::size_t i = 0; i < 6; ++i)
    {
        const char c = text[1 + i];
        int digit = 0;
        if (c >= '0' && c <= '9')
        {
            digit = c - '0';
        }
        else if (c >= 'a' && c <= 'f')
        {
            digit = c - 'a' + 10;
        }
        else if (c >= 'A' && c <= 'F')
        {
            digit = c - 'A' + 10;
        }
        else
        {
            return std::nullopt;
        }
        // Two digits make one channel: i of 0 and 1 fill red, 2 and 3 green, 4 and 5 blue. For
        // "1A" the channel is first 1, then 1 * 16 + 10 = 26.
        channels[i / 2] = channels[i / 2] * 16 + digit;
    }
    return MakeColorRef(channels[0], channels[1], channels[2]);
}

std::string SkinKindWord(int nKind)
{
    return nKind == kSkinKindMain ? "main" : nKind == kSkinKindRemind ? "remind" : "";
}

std::string SkinKindExtension(int nKind)
{
    // Unlike SkinKindWord, this has no empty answer: a kind other than remind gives ".skm".
    return nKind == kSkinKindRemind ? ".skr" : ".skm";
}
