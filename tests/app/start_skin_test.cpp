// Start-up of the whole application object when the current main-window skin is damaged.
#include "app/clock_app.h"
#include "clock/clock_test_util.h"
#include "platform/single_instance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

using namespace clocktest;

namespace
{

struct DamagedStartCase
{
    const char* name;
    bool bRandom;
    int nCurrent;     // current main skin before the start
    bool bKeepOther;  // skin 2 ("Wide") stays; otherwise it is deleted
    int nUsed;        // the skin the clock wears afterwards
    const char* tail; // how the one message ends
};

class DamagedStart : public ClockFixture, public testing::WithParamInterface<DamagedStartCase>
{
protected:
    DamagedStart() { CSingleInstance::SetRuntimeFolderOverride(m_folder.path() + "run/"); }
    ~DamagedStart() override { CSingleInstance::SetRuntimeFolderOverride(std::nullopt); }

    std::string Record(int nID) const
    {
        return m_folder.path() + "skins/" + std::to_string(nID) + "/.skin";
    }

    // Every box the start left open, closed after reading.
    static std::vector<std::string> TakeBoxes()
    {
        QCoreApplication::sendPostedEvents();
        std::vector<std::string> texts;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
        {
            auto* pBox = qobject_cast<QMessageBox*>(pWidget);
            if (pBox && pBox->isVisible())
            {
                texts.push_back(pBox->text().toStdString());
                pBox->button(QMessageBox::Ok)->click();
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return texts;
    }
};

} // namespace

TEST_P(DamagedStart, SaysSoOnceAndStartsOnAReadableSkin)
{
    const DamagedStartCase& c = GetParam();
    {
        CSkinManager& library = GetSkinManager();
        ASSERT_EQ(library.GetSkinName(1), "Plain");
        if (!c.bKeepOther)
        {
            ASSERT_TRUE(library.DeleteSkin(2));
        }
        library.SetRandomSkin(c.bRandom);
        library.SetCurrentMainSkin(library.GetSkin(c.nCurrent));
        library.UnloadAll();
    }
    // Cut short, as a download that broke off leaves it.
    const std::string damaged = ReadFileBytes(Record(1)).substr(0, 5000);
    WriteFileBytes(Record(1), damaged);
    ResetSkinManagerForTests();

    CClockApp app;
    ASSERT_TRUE(app.InitInstance({"brevio"}));
    ASSERT_NE(app.GetMainWindow(), nullptr);
    EXPECT_EQ(app.GetMainWindow()->GetCurrentSkinID(), c.nUsed);
    EXPECT_TRUE(app.GetMainWindow()->isVisible());

    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes[0] + " / " + boxes.back());
    EXPECT_EQ(boxes[0].rfind("Can not load the skin \"Plain\": ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("ends too early"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].substr(boxes[0].size() - std::string(c.tail).size()), c.tail);

    // The damaged skin is left as it was, still listed, and the library took the other one.
    CSkinManager& library = GetSkinManager();
    EXPECT_EQ(ReadFileBytes(Record(1)), damaged);
    EXPECT_EQ(library.GetSkinName(1), "Plain");
    EXPECT_EQ(library.GetMainSkinID(), c.nUsed);
    if (!c.bKeepOther)
    {
        EXPECT_EQ(library.GetSkinName(c.nUsed), "New skin");
    }
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStart,
    testing::Values(DamagedStartCase{"SelectedFallsToTheOther", false, 1, true, 2,
                                     " Another skin is used instead."},
                    // The random choice never repeats skin 2, so it draws the damaged one.
                    DamagedStartCase{"RandomDrawsTheDamagedOne", true, 2, true, 2,
                                     " Another skin is used instead."},
                    DamagedStartCase{"OnlyTheDamagedOneGetsAFreshSkin", false, 1, false, 2,
                                     " A new skin is used instead."}),
    [](const testing::TestParamInfo<DamagedStartCase>& param)
    { return std::string(param.param.name); });
