// Runs the real brevio-cli skin commands (and the default skin generator) against temporary
// folders.

#include "core/program_folder.h"
#include "skins/skin_manager.h"
#include "support/hostile_skins.h"
#include "support/message_recorder.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Result = ProcessResult;

// Failures here are recorded with EXPECT, since a function that returns a value cannot use ASSERT.
// Text that is no JSON object therefore marks the test as failed but still returns an empty
// object, and lookups in it give null values rather than crashing.
QJsonObject ParseObject(const std::string& text)
{
    // For valid JSON that is not an object, such as an array, the parser reports no error. That is
    // why the failure message also prints the whole text.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << "\n" << text;
    return document.object();
}

// A missing key or a value of another type becomes an empty string, so a comparison with the
// expected text fails cleanly.
std::string Str(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// A picture: a square of fill colour in the middle, the key colour around it.
void WritePicture(const std::string& path, int nSide, QColor fill, QColor key = QColor(255, 0, 255))
{
    fs::create_directories(fs::path(path).parent_path());
    // RGB32 carries no alpha channel, so nothing but the key colour can mark a pixel as
    // transparent.
    QImage image(nSide, nSide, QImage::Format_RGB32);
    image.fill(key);
    // The square runs from a quarter of the side up to, but not including, the side less a
    // quarter. For a side of 40 that is pixels 10 to 29, which info reports as the bounds 10, 10,
    // 30, 30.
    for (int y = nSide / 4; y < nSide - nSide / 4; ++y)
        for (int x = nSide / 4; x < nSide - nSide / 4; ++x)
            image.setPixelColor(x, y, fill);
    // ASSERT leaves only this helper; the calling test goes on with the picture missing and fails
    // at a later step.
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

// Gives the modification time in whole seconds, the unit in which info reports the "embedded"
// time. The struct starts zeroed, so a failed stat yields 0 instead of garbage.
std::int64_t WriteTime(const std::string& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_mtime);
}

// Gives each test new folders and the helpers to run the programs as separate processes.
// Descriptions, pictures and packed skins go to m_work, while m_io and m_tmp keep process files
// and scratch files apart from them. A usual test writes inputs with MakePictures and Write, runs
// Cli, and then reads the result back through Info or byte for byte.
class SkinCliTest : public ::testing::Test
{
protected:
    // Because TMPDIR points at m_tmp, a test can show that a command cleaned up after itself by
    // checking that this folder is empty. The path is quoted for the shell.
    Result Run(const std::string& program, const std::vector<std::string>& args)
    {
        // Scratch files of the commands go to this test's own folder.
        return RunProcess(program, args, m_io.path(), "",
                          "TMPDIR=" + ShellQuote(m_tmp.path()) + " ");
    }
    Result Cli(std::vector<std::string> args) { return Run(BREVIO_CLI, args); }

    // A failure is one line on standard error and status 1, never a crash.
    static void ExpectOneLineError(const Result& result, const std::string& part)
    {
        EXPECT_EQ(result.status, 1) << result.err;
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" check.
        EXPECT_EQ(result.err.rfind("brevio-cli: ", 0), 0u) << result.err;
        // Exactly one newline also rules out a second message or a usage text after the first
        // line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    }

    // Reads a skin file through a new process, so what a test sees comes from the bytes on disk
    // and not from anything the packing run held. A failure is recorded, but the caller still gets
    // an object, possibly an empty one.
    QJsonObject Info(const std::string& file)
    {
        const Result info = Cli({"skin", "info", "--json", file});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(info.err.empty()) << info.err;
        return ParseObject(info.out);
    }

    // The name is appended directly to the folder path, and may include a subfolder. Tests that
    // write into pics/ call MakePictures first, because that creates the folder. Writing the same
    // name again replaces the earlier content.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_work.path() + name;
        WriteFileBytes(path, text);
        return path;
    }

    // Pictures of a main window skin and of a remind window skin, beside the descriptions.
    void MakePictures()
    {
        // The sides differ so that bounds tell the pictures apart: 20 gives 5 to 15 for frame0,
        // and 24 gives 6 to 18 for frame1.
        WritePicture(m_work.path() + "pics/back.png", 40, QColor(20, 40, 60));
        WritePicture(m_work.path() + "pics/button.png", 8, QColor(200, 200, 0));
        WritePicture(m_work.path() + "pics/digit.png", 12, QColor(0, 0, 0));
        WritePicture(m_work.path() + "pics/frame0.png", 20, QColor(10, 200, 10));
        WritePicture(m_work.path() + "pics/frame1.png", 24, QColor(10, 10, 200));
    }

    static constexpr const char* kMain = R"j({
        "name": "Night \u00e9t\u00e9",
        "kind": "main",
        "elements": {
            "Main window": {"picture": "pics/back.png", "transparent": "#ff00FF"},
            "Skin button(up)": {"picture": "pics/button.png", "transparent": "#FF00FF",
                                "position": [30, 4]},
            "Skin button(down)": {"picture": "pics/button.png"},
            "Time symbol 7": {"picture": "pics/digit.png", "transparent": "#FF00FF"}
        },
        "positions": {"Time symbol": [3, 5], "Help button": [12, 30],
                      "Skin button(over)": [30, 4]}
    })j";

    // There is no "kind" here, so the .skr ending of the output has to decide it. frame1 appears
    // twice to show that a repeated picture stays two frames but is stored once, and frame0 has no
    // key colour, so it keeps its full square.
    static constexpr const char* kRemind = R"j({
        "name": "Blink",
        "elapse": 75, "speed": 9, "direction": "vertical", "reciprocate": true,
        "frames": [
            {"picture": "pics/frame1.png", "transparent": "#FF00FF"},
            {"picture": "pics/frame0.png"},
            {"picture": "pics/frame1.png", "transparent": "#FF00FF"}
        ],
        "elements": {"Time symbol :": {"picture": "pics/digit.png", "transparent": "#FF00FF"}},
        "positions": {"Time symbol": [7, 70]}
    })j";

    TempDir m_work;
    TempDir m_io;
    // Kept apart from m_io so that files of the process helper cannot upset the checks that no
    // scratch files remain.
    TempDir m_tmp;
};

// Packs one skin of each kind and compares what info reports with the descriptions, including
// defaults for keys they leave out, shared pictures and embedded file times.
TEST_F(SkinCliTest, PackedSkinReadsBackAsTheDescriptionSaid)
{
    MakePictures();
    const std::string main = Write("main.json", kMain);
    const std::string remind = Write("remind.json", kRemind);
    const std::string skm = m_work.path() + "out/main.skm";
    const std::string skr = m_work.path() + "out/remind.skr";
    // The output goes to another folder than the description, so the picture paths cannot be
    // resolved relative to the packed file.
    fs::create_directories(m_work.path() + "out");

    Result packed = Cli({"skin", "pack", main, skm});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_TRUE(packed.err.empty()) << packed.err;
    packed = Cli({"skin", "pack", remind, skr});
    ASSERT_EQ(packed.status, 0) << packed.err;

    const QJsonObject m = Info(skm);
    EXPECT_EQ(Str(m["kind"]), "main");
    EXPECT_EQ(Str(m["name"]), "Night \xC3\xA9t\xC3\xA9");
    // The description sets none of the next three values, so these are the defaults.
    EXPECT_EQ(Str(m["direction"]), "horizontal");
    EXPECT_EQ(m["elapse"].toInt(), 0);
    EXPECT_EQ(m["reciprocate"].toBool(), false);
    const QJsonObject elements = m["elements"].toObject();
    // Stops here on a wrong count, as the lookups below would only add misleading failures.
    ASSERT_EQ(elements.size(), 4);
    const QJsonObject back = elements["Main window"].toObject();
    EXPECT_EQ(back["index"].toInt(), 0);
    EXPECT_EQ(Str(back["picture"]), "pics/back.png"); // as written: no folder of this machine
    // Written as #ff00FF in the description; info gives it in upper case.
    EXPECT_EQ(Str(back["transparent"]), "#FF00FF");
    // The key colour is cut away: the outline is the square in the middle.
    EXPECT_EQ(back["region"].toObject()["bounds"].toArray(), (QJsonArray{10, 10, 30, 30}));
    EXPECT_EQ(back["region"].toObject()["rectangles"].toInt(), 1);
    const QJsonObject down = elements["Skin button(down)"].toObject();
    EXPECT_EQ(Str(down["transparent"]), "none");
    // Without a key colour nothing is cut away, so the magenta border counts and the outline
    // covers the full 8 by 8 picture.
    EXPECT_EQ(down["region"].toObject()["bounds"].toArray(), (QJsonArray{0, 0, 8, 8}));
    // The digits follow one another from index 16, so symbol 7 is 16 + 7 = 23.
    EXPECT_EQ(elements["Time symbol 7"].toObject()["index"].toInt(), 23);

    const QJsonObject positions = m["positions"].toObject();
    // All states of a button share one position, reported under the name without the state.
    EXPECT_EQ(positions["Skin button"].toArray(), (QJsonArray{30, 4}));
    EXPECT_EQ(positions["Help button"].toArray(), (QJsonArray{12, 30}));
    EXPECT_EQ(positions["Time symbol"].toArray(), (QJsonArray{3, 5}));
    // An element that the description gives no position reads back as 0, 0.
    EXPECT_EQ(positions["About button"].toArray(), (QJsonArray{0, 0}));
    EXPECT_TRUE(m["frames"].toArray().isEmpty());

    // One copy of a picture that two elements use; bytes and time of the file as it was.
    const QJsonArray files = m["files"].toArray();
    // Four elements use three pictures, since both states of the skin button name button.png.
    ASSERT_EQ(files.size(), 3);
    for (const QJsonValue& value : files)
    {
        const QJsonObject file = value.toObject();
        // The stored path is relative, so it is joined to the work folder to find the source
        // picture again.
        const std::string path = m_work.path() + Str(file["path"]);
        EXPECT_EQ(file["bytes"].toInteger(), static_cast<qint64>(ReadFileBytes(path).size()));
        EXPECT_EQ(file["embedded"].toInteger(), WriteTime(path));
        EXPECT_EQ(Str(file["picture"].toObject()["format"]), "png");
    }
    EXPECT_EQ(m["trailingBytes"].toInt(), 0);
    // Looks through the raw bytes, which also covers places that info does not print.
    EXPECT_EQ(ReadFileBytes(skm).find(m_work.path()), std::string::npos);

    const QJsonObject r = Info(skr);
    EXPECT_EQ(Str(r["kind"]), "remind");
    EXPECT_EQ(r["elapse"].toInt(), 75);
    EXPECT_EQ(r["speed"].toInt(), 9);
    EXPECT_EQ(Str(r["direction"]), "vertical");
    EXPECT_EQ(r["reciprocate"].toBool(), true);
    // Compares the whole object: a remind skin reports no button positions, only the one for the
    // time symbols.
    EXPECT_EQ(r["positions"].toObject(), (QJsonObject{{"Time symbol", QJsonArray{7, 70}}}));
    const QJsonArray frames = r["frames"].toArray();
    ASSERT_EQ(frames.size(), 3);
    // The order is that of the description, with the repeated picture kept in its place.
    const char* order[] = {"pics/frame1.png", "pics/frame0.png", "pics/frame1.png"};
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(Str(frames[i].toObject()["picture"]), order[i]);
    EXPECT_EQ(Str(frames[1].toObject()["transparent"]), "none");
    EXPECT_EQ(frames[0].toObject()["region"].toObject()["bounds"].toArray(),
              (QJsonArray{6, 6, 18, 18}));
    // The three files are frame1, frame0 and digit; the second use of frame1 adds none.
    EXPECT_EQ(r["files"].toArray().size(), 3);

    // The text form says the same for people.
    const Result text = Cli({"skin", "info", skr});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("name         Blink\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("frames       3\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pics/frame0.png"), std::string::npos) << text.out;

    // The same description packs to the same bytes.
    const std::string again = m_work.path() + "out/again.skr";
    // The pictures must stay untouched between the two runs, because their write times are part of
    // the packed bytes.
    ASSERT_EQ(Cli({"skin", "pack", remind, again}).status, 0);
    EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(skr));
}

// Runs pack on a table of faulty descriptions. Each run starts with an older file at the output
// path, so a command that truncates or replaces it before finding the fault is caught.
TEST_F(SkinCliTest, PackRefusesABadDescriptionWithOneLineAndWritesNothing)
{
    MakePictures();
    // One picture has bytes that do not decode and the other has none at all; pack reports the two
    // differently.
    Write("pics/broken.png", "this is no picture");
    Write("pics/empty.png", "");
    // The ending of the output name matters as much as the description, since it selects the kind
    // of skin. The error is a part of the expected line, not the whole of it.
    struct Case
    {
        const char* description;
        const char* out;
        const char* error;
    };
    // Some rows also fix which rule wins. With "nmae" the name is missing too, but the unknown key
    // is reported. "Help button(up)" and "Help button" mean the same position, so 1, 1 against 2,
    // 1 is a conflict, while equal values are accepted, as kMain shows. The elapse of 1e10 does
    // not fit a 32-bit int, so it has to be refused as a number out of range and not wrapped into
    // a valid one.
    const Case cases[] = {
        {R"j({"name": "A", "elements": {"Main windows": {"picture": "pics/back.png"}}})j", "a.skm",
         R"j(element "Main windows": unknown element name)j"},
        {R"j({"name": "A", "elements": {"Main window": {"picture": "pics/none.png"}}})j", "a.skm",
         R"j(element "Main window": picture "pics/none.png": cannot open)j"},
        {R"j({"name": "A", "elements": {"Main window": {"picture": "pics/broken.png"}}})j", "a.skm",
         R"j(picture "pics/broken.png" does not decode as a picture)j"},
        {R"j({"name": "A", "elements": {"Main window": {"picture": "pics/empty.png"}}})j", "a.skm",
         R"j(picture "pics/empty.png" is empty)j"},
        {R"j({"name": "A", "elements": {"Main window": {"picture": "pics"}}})j", "a.skm",
         "is not a file"},
        {R"j({"name": "A", "frames": [{"picture": "pics/none.png"}], "elapse": 5})j", "a.skr",
         R"j(frame 0: picture "pics/none.png": cannot open)j"},
        {R"j({"name": "A", "elements": {"Main window": {"picture": "pics/back.png",
            "transparent": "red"}}})j",
         "a.skm", R"j("transparent" must be "#RRGGBB" or "none")j"},
        {R"j({"name": "A", "elements": {"Main window": {"transparent": "#000000"}}})j", "a.skm",
         "needs a \"picture\""},
        {R"j({"name": "A", "positions": {"Help button": [-1, 0]}})j", "a.skm",
         "x must be from 0 to 16384 (is -1)"},
        {R"j({"name": "A", "positions": {"Help button": [1]}})j", "a.skm", "must be [x, y]"},
        {R"j({"name": "A", "positions": {"Help buton": [1, 1]}})j", "a.skm",
         R"j(position "Help buton": unknown element name)j"},
        {R"j({"name": "A", "positions": {"Help button(up)": [1, 1], "Help button": [2, 1]}})j",
         "a.skm", "two different positions"},
        {R"j({"name": "A", "speed": 101})j", "a.skm",
         R"j("speed" must be from 0 to 100 (is 101))j"},
        {R"j({"name": "A", "speed": 2.5})j", "a.skm", R"j("speed" must be a whole number)j"},
        {R"j({"name": "A", "elapse": 1e10})j", "a.skm", R"j("elapse" must be from 0 to 60000)j"},
        {R"j({"name": "A", "elapse": "9"})j", "a.skm", R"j("elapse" must be a number)j"},
        {R"j({"name": "A", "direction": "diagonal"})j", "a.skm", R"j("direction" must be)j"},
        {R"j({"name": "A", "reciprocate": 1})j", "a.skm",
         R"j("reciprocate" must be true or false)j"},
        {R"j({"name": "A", "kind": "remind"})j", "a.skm", R"j("kind" is "remind" but)j"},
        {R"j({"name": "A", "kind": "clock"})j", "a.skm", R"j("kind" must be "main" or "remind")j"},
        {R"j({"name": "A"})j", "a.png", "must end in .skm (main window skin) or .skr"},
        {R"j({"nmae": "A"})j", "a.skm", R"j(unknown key "nmae")j"},
        {R"j({"kind": "main"})j", "a.skm", R"j("name" is missing)j"},
        {R"j({"name": ""})j", "a.skm", R"j("name" must be a text that is not empty)j"},
        {R"j({"name": "A",)j", "a.skm", "bad JSON at offset"},
        {R"j([1, 2])j", "a.skm", "must be a JSON object"},
        {R"j({"name": "A", "elapse": 10})j", "a.skr", "needs at least one frame"},
        {R"j({"name": "A", "frames": [{"picture": "pics/frame0.png"}]})j", "a.skr",
         R"j(needs an "elapse" from 1 to 60000 ms)j"},
        {R"j({"name": "A", "frames": [{"picture": "pics/frame0.png"}]})j", "a.skm",
         "frames belong to remind window skins"},
        {R"j({"name": "A", "elapse": 9, "frames": [{"picture": "pics/frame0.png"}],
            "elements": {"Main window": {"picture": "pics/back.png"}}})j",
         "a.skr", "a remind window skin has only the \"Time symbol\" elements"},
        {R"j({"name": "A", "elapse": 9, "frames": [{"picture": "pics/frame0.png", "colour": 1}]})j",
         "a.skr", R"j(frame 0: unknown key "colour")j"},
    };
    const std::string before = "the previous export";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        const std::string description = Write("bad.json", c.description);
        const std::string out = m_work.path() + c.out;
        WriteFileBytes(out, before);
        const Result result = Cli({"skin", "pack", description, out});
        ExpectOneLineError(result, c.error);
        // The previous export must survive a failed run byte for byte.
        EXPECT_EQ(ReadFileBytes(out), before);
        // A leftover neighbour with the .tmp ending would mean that a partly written output was
        // abandoned.
        EXPECT_FALSE(fs::exists(out + ".tmp"));
        fs::remove(out);
    }
    // A description that is not there.
    ExpectOneLineError(Cli({"skin", "pack", m_work.path() + "none.json", m_work.path() + "a.skm"}),
                       "cannot open " + m_work.path() + "none.json: No such file or directory");
    // No scratch folder is left behind by all those attempts.
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

// A checkerboard of single pixels is a few kilobytes of PNG and an outline of a rectangle per
// two pixels; past what a window can take, pack refuses it before writing, and import refuses a
// file that brings such an outline. An outline at the limit packs and reads back.
TEST_F(SkinCliTest, OutlinesPastTheWindowLimitAreNeitherPackedNorImported)
{
    // 2000 by 1000 pixels with one rectangle per two pixels makes exactly 1000000, the highest
    // number allowed.
    ASSERT_TRUE(testsupport::Checkerboard(2000, 1000)
                    .save(QString::fromStdString(m_work.path() + "fits.png"), "PNG"));
    // Two more columns add 1000 rectangles, giving 1001000, which is just over the limit.
    ASSERT_TRUE(testsupport::Checkerboard(2002, 1000)
                    .save(QString::fromStdString(m_work.path() + "board.png"), "PNG"));
    // Shared by pack, info and import, so the three commands must give the same reason in the same
    // words.
    const std::string kWhy = "has more than 1000000 rectangles; a window can take at most 1000000";
    struct Case
    {
        const char* description;
        const char* out;
        const char* where;
    };
    // In the second row frame 0 is at the limit and passes, so the error has to name frame 1. This
    // shows that the limit holds for each picture and not for their sum.
    const Case cases[] = {
        {R"j({"name": "A", "elements": {"Main window": {"picture": "board.png",
            "transparent": "#FF00FF"}}})j",
         "a.skm", R"j(element "Main window": picture "board.png": The outline of the picture )j"},
        {R"j({"name": "A", "elapse": 50, "frames": [{"picture": "fits.png",
            "transparent": "#FF00FF"}, {"picture": "board.png", "transparent": "#FF00FF"}]})j",
         "a.skr", R"j(frame 1: picture "board.png": The outline of the picture )j"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        const std::string out = m_work.path() + c.out;
        const Result result = Cli({"skin", "pack", Write("board.json", c.description), out});
        // Joining both parts checks that the place and the reason stand directly together in one
        // message.
        ExpectOneLineError(result, std::string(c.where) + kWhy);
        // Nothing was at this path before, so here a refusal must leave no file at all.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".tmp"));
    }
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));

    const std::string fits = m_work.path() + "fits.skm";
    const Result packed =
        Cli({"skin", "pack", Write("fits.json", R"j({"name": "Fits", "elements": {"Main window":
                                   {"picture": "fits.png", "transparent": "#FF00FF"}}})j"),
             fits});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(Str(Info(fits)["name"]), "Fits");

    TempDir data;
    // The record is built directly because pack refuses to write such an outline; info and import
    // have to find it for themselves.
    const std::string grid =
        Write("grid.skm", testsupport::GridOutlineRecord(kSkinKindMain, 1000, "Grid"));
    ExpectOneLineError(Cli({"--data", data.path(), "skin", "info", grid}), kWhy);
    // The valid file comes first, so an import that stored skins one by one would leave skins/1
    // behind before it met the bad one.
    ExpectOneLineError(Cli({"--data", data.path(), "skin", "import", fits, grid}), kWhy);
    EXPECT_FALSE(fs::exists(data.path() + "skins/1"));
    // The same valid file alone goes in as skin 1, so the refusal above was due to the other file.
    const Result imported = Cli({"--data", data.path(), "skin", "import", fits});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(ReadFileBytes(data.path() + "skins/1/.skin"), ReadFileBytes(fits));
}

// Makes damaged variants of one valid record and expects the same clear failure from both output
// forms of info.
TEST_F(SkinCliTest, InfoOnAMissingOrDamagedFileIsOneLineAndStatusOne)
{
    MakePictures();
    const std::string skr = m_work.path() + "good.skr";
    ASSERT_EQ(Cli({"skin", "pack", Write("remind.json", kRemind), skr}).status, 0);
    const std::string good = ReadFileBytes(skr);
    // The changes below touch bytes 0 and 12 to 15 and cut at 150, so the record must be long
    // enough for each of them to mean something.
    ASSERT_GT(good.size(), 200u);

    std::string kind3 = good;
    // The record starts with its kind, and 3 is neither of the two known ones.
    kind3[0] = 3;
    std::string hugeCount = good;
    // With the lowest byte first these four bytes read 0x7FFFFFFF, or 2147483647, the largest
    // positive 32-bit signed value. The reader has to notice the end of the data instead of
    // relying on the count.
    hugeCount[12] = '\xFF'; // the file count: far more files than the file can hold
    hugeCount[13] = '\xFF';
    hugeCount[14] = '\xFF';
    hugeCount[15] = '\x7F';
    struct Case
    {
        const char* label;
        std::string bytes;
        const char* error;
    };
    // The cuts fall at different depths: nothing at all, inside the embedded files, and three
    // bytes before the end, where nearly all of the record has already been read.
    const Case cases[] = {
        {"empty", "", "ends too early; it is damaged or incomplete"},
        {"cut in the embedded files", good.substr(0, 150),
         "ends too early; it is damaged or incomplete"},
        {"cut before the name", good.substr(0, good.size() - 3),
         "ends too early; it is damaged or incomplete"},
        {"kind 3", kind3, "holds no main window or remind window skin (kind 3)"},
        {"absurd file count", hugeCount, "ends too early; it is damaged or incomplete"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // These names end in neither .skm nor .skr, so info has to judge the file by its content.
        const std::string path =
            Write(std::string("good.") + (c.bytes.empty() ? "e" : "x"), c.bytes);
        Result result = Cli({"skin", "info", path});
        ExpectOneLineError(result, c.error);
        // Nothing may be printed before the damage is found, or a reader could take half a listing
        // for a full one.
        EXPECT_TRUE(result.out.empty());
        result = Cli({"skin", "info", "--json", path});
        ExpectOneLineError(result, c.error);
    }
    ExpectOneLineError(Cli({"skin", "info", m_work.path() + "none.skm"}),
                       "No such file or directory");
    ExpectOneLineError(Cli({"skin", "info", m_work.path() + "pics"}), "is not a file");
    ExpectOneLineError(Cli({"skin", "info"}), "usage: brevio-cli skin info");
    ExpectOneLineError(Cli({"skin", "info", "--xml", skr}), "unknown option --xml");

    // Bytes after a record do not stop the program reading it; info says they are there.
    const QJsonObject info = Info(Write("tail.skr", good + "tail"));
    // The 4 is the length of the appended "tail".
    EXPECT_EQ(info["trailingBytes"].toInt(), 4);
    EXPECT_EQ(Str(info["name"]), "Blink");
}

// Follows the library through several imports in a row; the numbers expected later depend on the
// earlier ones, so the order of the steps matters.
TEST_F(SkinCliTest, ImportPutsExportsIntoTheDataFoldersLibraryOrNothingAtAll)
{
    MakePictures();
    const std::string skm = m_work.path() + "main.skm";
    const std::string skr = m_work.path() + "remind.skr";
    ASSERT_EQ(Cli({"skin", "pack", Write("main.json", kMain), skm}).status, 0);
    ASSERT_EQ(Cli({"skin", "pack", Write("remind.json", kRemind), skr}).status, 0);
    // The first 100 bytes alone are too short to be the whole record.
    const std::string damaged = Write("damaged.skr", ReadFileBytes(skr).substr(0, 100));
    TempDir data;

    // One damaged file imports nothing.
    ExpectOneLineError(Cli({"--data", data.path(), "skin", "import", skr, damaged}), damaged);
    // The valid file was named first, so its folder would exist if files were stored before all of
    // them had been checked.
    EXPECT_FALSE(fs::exists(data.path() + "skins/1"));

    // Numbers start at 1 and follow the order of the arguments, so the remind skin becomes 1 and
    // the main skin 2.
    Result imported = Cli({"--data", data.path(), "skin", "import", skr, skm});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(imported.err.empty()) << imported.err;
    EXPECT_EQ(imported.out,
              "imported 1\tremind\tBlink\nimported 2\tmain\tNight \xC3\xA9t\xC3\xA9\n");
    // A library record is the export's record.
    EXPECT_EQ(ReadFileBytes(data.path() + "skins/2/.skin"), ReadFileBytes(skm));
    EXPECT_EQ(Str(Info(data.path() + "skins/1/.skin")["name"]), "Blink");

    // With skins already present, --if-empty succeeds without importing. It uses up no number
    // either, as the next import still gets 3.
    imported = Cli({"--data", data.path(), "skin", "import", "--if-empty", skm});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("nothing was imported"), std::string::npos);
    // The same export goes in a second time as a skin of its own; equal content is not merged.
    imported = Cli({"--data", data.path(), "skin", "import", skm});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported 3\tmain\tNight \xC3\xA9t\xC3\xA9\n");

    // Created before the manager, so that messages raised while the library loads are recorded
    // too.
    MessageRecorder messages;
    // Has to come before the manager exists, so that the program's own code reads the library the
    // commands wrote.
    SetProgramFolderOverride(data.path());
    {
        CSkinManager manager;
        EXPECT_EQ(manager.GetSkinKind(1), kSkinKindRemind);
        EXPECT_EQ(manager.GetSkinKind(2), kSkinKindMain);
        EXPECT_EQ(manager.GetMainSkinID(), 3); // as the editor's import makes it
        EXPECT_EQ(manager.GetSkinName(3), "Night \xC3\xA9t\xC3\xA9");
    }
    // The override is global and would reach later tests in this process. The checks in the block
    // use EXPECT, so a failed one does not skip this reset, and the manager is already gone by
    // now.
    SetProgramFolderOverride(std::nullopt);
    EXPECT_TRUE(messages.texts().empty());
}

// The default set as the build makes it: drawn, packed and imported with brevio-cli.
TEST_F(SkinCliTest, DefaultSkinsPackImportAndReadBack)
{
    // The closing slash is needed, as file names are appended directly below.
    const std::string sources = m_work.path() + "sources/";
    const Result drawn = Run(BREVIO_MAKE_SKINS, {sources});
    ASSERT_EQ(drawn.status, 0) << drawn.err;

    struct Expected
    {
        const char* file;
        const char* name;
        const char* kind;
        int nFrames;
    };
    // The order of the rows sets the numbers of the imported skins: row 0 becomes skin 1, so the
    // main skins get 1 and 2 and the remind skins 3 to 5.
    const Expected expected[] = {
        {"classic.skm", "Classic", "main", 0},
        {"sunrise.skm", "Sunrise", "main", 0},
        {"paper-plane.skr", "Paper plane", "remind", 8},
        {"bouncing-ball.skr", "Bouncing ball", "remind", 10},
        {"butterfly.skr", "Butterfly", "remind", 6},
    };
    std::vector<std::string> arrExports;
    for (const Expected& skin : expected)
    {
        SCOPED_TRACE(skin.file);
        const std::string out = m_work.path() + skin.file;
        // The description has the same stem as the export, so classic.skm is packed from
        // classic.json.
        const Result packed =
            Cli({"skin", "pack", sources + fs::path(skin.file).stem().string() + ".json", out});
        ASSERT_EQ(packed.status, 0) << packed.err;
        // Reproducible and free of this machine's folders: what the build made, byte for byte.
        EXPECT_EQ(ReadFileBytes(out),
                  ReadFileBytes(std::string(BREVIO_DEFAULT_SKIN_EXPORTS) + "/" + skin.file));
        EXPECT_EQ(ReadFileBytes(out).find(m_work.path()), std::string::npos);
        arrExports.push_back(out);
    }

    TempDir data;
    // Kept in a variable because the same command is run again at the end against the filled
    // library.
    std::vector<std::string> args = {"--data", data.path(), "skin", "import", "--if-empty"};
    args.insert(args.end(), arrExports.begin(), arrExports.end());
    const Result imported = Cli(args);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(imported.err.empty()) << imported.err;

    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const Expected& skin = expected[i];
        SCOPED_TRACE(skin.name);
        const QJsonObject info = Info(data.path() + "skins/" + std::to_string(i + 1) + "/.skin");
        EXPECT_EQ(Str(info["name"]), skin.name);
        EXPECT_EQ(Str(info["kind"]), skin.kind);
        const bool bMain = std::string(skin.kind) == "main";
        const QJsonObject elements = info["elements"].toObject();
        // A main skin fills all 27 elements. A remind skin has just the 11 time symbols, the ten
        // digits and the colon.
        EXPECT_EQ(elements.size(), bMain ? 27 : 11);
        for (auto it = elements.begin(); it != elements.end(); ++it)
        {
            const QJsonObject element = it.value().toObject();
            // The stored path begins with a fixed relative folder, not with the temporary one the
            // pictures were drawn in.
            EXPECT_EQ(Str(element["picture"]).rfind("default-skins/", 0), 0u)
                << Str(element["picture"]);
            EXPECT_EQ(Str(element["transparent"]), "#FF00FF");
            // The time symbols take the indexes from 16 up, so a lower one in a remind skin would
            // be an element it may not have.
            EXPECT_GE(element["index"].toInt(), bMain ? 0 : 16);
            // At least one rectangle means that the key colour did not cut the whole picture away.
            EXPECT_GT(element["region"].toObject()["rectangles"].toInt(), 0)
                << it.key().toStdString();
        }
        EXPECT_EQ(info["positions"].toObject().size(), bMain ? 6 : 1);
        const QJsonArray frames = info["frames"].toArray();
        EXPECT_EQ(frames.size(), skin.nFrames);
        for (const QJsonValue& frame : frames)
            EXPECT_GT(frame.toObject()["region"].toObject()["rectangles"].toInt(), 0);
        if (!bMain)
        {
            EXPECT_GT(info["elapse"].toInt(), 0);
            EXPECT_GT(info["speed"].toInt(), 0);
        }
        const QJsonArray files = info["files"].toArray();
        // Here no picture is shared, so there is one file per element and per frame: the paper
        // plane has 8 + 11 = 19.
        EXPECT_EQ(files.size(), bMain ? 27 : skin.nFrames + 11);
        for (const QJsonValue& value : files)
        {
            const QJsonObject file = value.toObject();
            EXPECT_EQ(Str(file["picture"].toObject()["format"]), "png");
            // pack stores the write time of a picture, so the byte comparison with the build's
            // exports can hold only if the generator gives its pictures a set time.
            EXPECT_EQ(file["embedded"].toInteger(), 1767225600); // one fixed time for all
        }
    }

    MessageRecorder messages;
    SetProgramFolderOverride(data.path());
    {
        CSkinManager manager;
        std::vector<int> mains;
        std::vector<int> reminds;
        manager.GetSkinIDs(mains, kSkinKindMain);
        manager.GetSkinIDs(reminds, kSkinKindRemind);
        EXPECT_EQ(mains, (std::vector<int>{1, 2}));
        EXPECT_EQ(reminds, (std::vector<int>{3, 4, 5}));
        // No skin was chosen beforehand, so this shows which one a new library offers.
        EXPECT_EQ(manager.ChooseSkin(kSkinKindMain), 1); // Classic first
    }
    SetProgramFolderOverride(std::nullopt);
    EXPECT_TRUE(messages.texts().empty());

    // A library with skins is left alone.
    const std::string list = ReadFileBytes(data.path() + "skins/skinlist.cfg");
    const Result again = Cli(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFileBytes(data.path() + "skins/skinlist.cfg"), list);
    // Five skins are present, so a further import would have made folder 6.
    EXPECT_FALSE(fs::exists(data.path() + "skins/6"));
}

} // namespace
