#include "core/config_file.h"
#include "fake_hotkey_backend.h"
#include "hotkeys/hotkey_dialog.h"
#include "hotkeys/hotkey_manager.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"
#include "wait_for.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
constexpr std::uint32_t kCtrlShiftF5 = MakeHotkey(kHotkeyControl | kHotkeyShift, kVkF5);
constexpr std::uint32_t kCtrlAltF6 = MakeHotkey(kHotkeyControl | kHotkeyAlt, kVkF5 + 1);
constexpr std::uint32_t kAltA = MakeHotkey(kHotkeyAlt, 'A');

// The clock window's stand-in: counts the hot-key messages it gets.
class CClockStandIn : public QWidget
{
public:
    std::vector<int> ids;

protected:
    void customEvent(QEvent* event) override
    {
        // The type check has to come first, because the static_cast itself checks nothing.
        if (event->type() == CHotkeyEvent::EventType())
            ids.push_back(static_cast<CHotkeyEvent*>(event)->GetHotkeyID());
    }
};

class HotkeyDialog : public testing::Test
{
protected:
    void Open(const std::string& config = "autoRun=1\n")
    {
        WriteFileBytes(m_folder.path() + "config.cfg", config);
        // Drops the settings read earlier, so that the table loads the text just written.
        ResetConfigForTesting();
        auto backend = std::make_unique<CFakeHotkeyBackend>();
        // The table takes ownership of the backend in the move below, so the plain pointer is
        // taken first. It is valid only until the table is reset again.
        m_pBackend = backend.get();
        ResetHotkeyManagerForTesting(std::move(backend));
        // Keys named in the config text are therefore already grabbed when a test starts, before
        // the dialog exists.
        GetHotkeyManager().RegisterAll(&m_clock);
        m_pDlg = std::make_unique<CHotkeyDlg>(&m_clock);
        m_pDlg->show();
        m_pList = m_pDlg->findChild<QListWidget*>("actionList");
        m_pEdit = m_pDlg->findChild<CHotkeyEdit*>("hotkeyEdit");
        m_pApply = m_pDlg->findChild<QPushButton*>("applyButton");
        ASSERT_TRUE(m_pList && m_pEdit && m_pApply);
    }
    ~HotkeyDialog() override
    {
        // The dialog goes before the table and settings it works on. m_clock, which it was given,
        // is a member and outlives this body.
        m_pDlg.reset();
        ResetHotkeyManagerForTesting();
        ResetConfigForTesting();
    }

    void Click(const char* name)
    {
        QTest::mouseClick(m_pDlg->findChild<QPushButton*>(name), Qt::LeftButton);
    }
    void Press(int key, Qt::KeyboardModifiers modifiers)
    {
        // The event goes straight to the edit, whichever widget has the focus.
        QTest::keyClick(m_pEdit, static_cast<Qt::Key>(key), modifiers);
    }
    std::string Row(int row) const { return m_pList->item(row)->text().toStdString(); }
    std::string ConfigText() const { return ReadFileBytes(m_folder.path() + "config.cfg"); }

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
    CClockStandIn m_clock;
    CFakeHotkeyBackend* m_pBackend = nullptr;
    std::unique_ptr<CHotkeyDlg> m_pDlg;
    QListWidget* m_pList = nullptr;
    CHotkeyEdit* m_pEdit = nullptr;
    QPushButton* m_pApply = nullptr;
};

TEST_F(HotkeyDialog, OpensOnTheFirstActionWithTheNamesAndApplyOff)
{
    // 262209 is (4 << 16) + 65, the Alt flag with 'A', which row 8 shows as "Alt + A".
    Open("Hide animation=262209\n");
    EXPECT_EQ(m_pDlg->windowTitle(), "Hotkey setting");
    ASSERT_EQ(m_pList->count(), 10);
    EXPECT_EQ(Row(0), "Hide(Show)");
    EXPECT_EQ(Row(4), "Holiday & Birthday Remind");
    EXPECT_EQ(Row(8), "Hide animation   (Alt + A)");
    EXPECT_EQ(Row(9), "Remind setting");
    EXPECT_EQ(m_pList->currentRow(), 0);
    EXPECT_EQ(m_pEdit->GetHotkey(), 0u);
    EXPECT_FALSE(m_pApply->isEnabled());
    // Gives the dialog's timer time to run. The check above alone would also pass if the timer
    // enabled the button later by mistake.
    QTest::qWait(700);
    EXPECT_FALSE(m_pApply->isEnabled()); // nothing differs
}

TEST_F(HotkeyDialog, OkRegistersSavesAndListsTheNewKey)
{
    Open();
    m_pList->setCurrentRow(9);
    Press(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_pEdit->text().toStdString(), "Ctrl + Shift + F5");
    ASSERT_TRUE(WaitFor([&] { return m_pApply->isEnabled(); }));

    Click("okButton");
    EXPECT_TRUE(m_messages.texts().empty());
    EXPECT_EQ(m_pDlg->result(), QDialog::Accepted);
    EXPECT_FALSE(m_pDlg->isVisible());
    // The file holds the packed number, 196724 for this key: (3 << 16) + 116.
    EXPECT_NE(ConfigText().find("Remind setting=" + std::to_string(kCtrlShiftF5) + "\n"),
              std::string::npos);
    EXPECT_EQ(Row(9), "Remind setting   (Ctrl + Shift + F5)");

    // Registered for the clock window, which now gets the presses.
    const int id = GetHotkeyManager().GetRegistrationID(HOTKEY_REMIND_SETTING);
    ASSERT_TRUE(m_pBackend->Press(kCtrlShiftF5));
    // The press is only posted to the window, so the queue has to be delivered before the ids are
    // read.
    QCoreApplication::sendPostedEvents();
    // The message carries the registration id, not the action number.
    EXPECT_EQ(m_clock.ids, std::vector<int>{id});
}

TEST_F(HotkeyDialog, ChangingRowsKeepsTheKeyInTheDialogAndCancelChangesNothing)
{
    const std::uint32_t ctrl1 = MakeHotkey(kHotkeyControl, '1');
    const std::uint32_t ctrl2 = MakeHotkey(kHotkeyControl, '2');
    Open("Hide(Show)=" + std::to_string(ctrl1) + "\n");
    const std::string config = ConfigText();
    const int id = GetHotkeyManager().GetRegistrationID(HOTKEY_HIDE_SHOW);
    ASSERT_NE(id, 0);

    Press(Qt::Key_2, Qt::ControlModifier);
    // Leaving a row moves the key from the edit into the dialog's own copy, which is why row 0 now
    // shows Ctrl + 2.
    m_pList->setCurrentRow(3);
    EXPECT_EQ(Row(0), "Hide(Show)   (Ctrl + 2)");
    EXPECT_EQ(m_pDlg->GetChangedActions(), std::vector<int>{HOTKEY_HIDE_SHOW});
    EXPECT_EQ(m_pEdit->GetHotkey(), 0u); // the newly selected action's key
    ASSERT_TRUE(WaitFor([&] { return m_pApply->isEnabled(); }));
    // Back on the changed row, the control shows the dialog's key, not the table's.
    m_pList->setCurrentRow(0);
    EXPECT_EQ(m_pEdit->GetHotkey(), ctrl2);
    m_pList->setCurrentRow(1);
    // Rows that were visited but not edited do not count as changed.
    EXPECT_EQ(m_pDlg->GetChangedActions(), std::vector<int>{HOTKEY_HIDE_SHOW});
    // Nothing outside the dialog has changed yet.
    EXPECT_EQ(GetHotkeyManager().GetHotkey(HOTKEY_HIDE_SHOW), ctrl1);
    EXPECT_EQ(GetHotkeyManager().GetMenuSuffix(HOTKEY_HIDE_SHOW), "(Ctrl + 1)");

    Click("cancelButton");
    EXPECT_EQ(m_pDlg->result(), QDialog::Rejected);
    EXPECT_EQ(GetHotkeyManager().GetHotkey(HOTKEY_HIDE_SHOW), ctrl1);
    // Replacing a registration takes a fresh id, so the same id shows that the grab was not
    // replaced in between.
    EXPECT_EQ(GetHotkeyManager().GetRegistrationID(HOTKEY_HIDE_SHOW), id);
    EXPECT_EQ(m_pBackend->HolderOf(ctrl1), id);
    EXPECT_EQ(ConfigText(), config);

    // The next dialog starts from the table, and applying another row saves the old key.
    m_pDlg = std::make_unique<CHotkeyDlg>(&m_clock);
    // The assignment above destroyed the first dialog together with its children, so the list and
    // the edit used below are looked up again.
    m_pDlg->show();
    m_pList = m_pDlg->findChild<QListWidget*>("actionList");
    m_pEdit = m_pDlg->findChild<CHotkeyEdit*>("hotkeyEdit");
    EXPECT_EQ(m_pEdit->GetHotkey(), ctrl1);
    m_pList->setCurrentRow(9);
    Press(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    // No row change or wait comes before this click: OK itself takes the key still in the edit.
    Click("okButton");
    EXPECT_EQ(m_pDlg->result(), QDialog::Accepted);
    // Row 0 is saved with the table's Ctrl + 1. The Ctrl + 2 of the cancelled dialog has left no
    // trace.
    EXPECT_NE(ConfigText().find("Hide(Show)=" + std::to_string(ctrl1) + "\n"), std::string::npos);
    EXPECT_EQ(m_pBackend->HolderOf(ctrl1), id);
}

TEST_F(HotkeyDialog, ApplyingAClearedKeyUnregistersItAndRemovesItsSetting)
{
    Open("One time remind=196724\nautoRun=1\n");
    ASSERT_TRUE(GetHotkeyManager().IsRegistered(HOTKEY_ONE_TIME_REMIND));
    m_pList->setCurrentRow(2);
    EXPECT_EQ(m_pEdit->GetHotkey(), kCtrlShiftF5);
    // Backspace without modifiers clears the key and is not recorded as a key itself.
    Press(Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(m_pEdit->GetHotkey(), 0u);
    ASSERT_TRUE(WaitFor([&] { return m_pApply->isEnabled(); }));

    Click("applyButton");
    EXPECT_FALSE(m_pApply->isEnabled());
    EXPECT_TRUE(m_pDlg->GetChangedActions().empty());
    EXPECT_FALSE(GetHotkeyManager().IsRegistered(HOTKEY_ONE_TIME_REMIND));
    EXPECT_TRUE(m_pBackend->Held().empty());
    EXPECT_EQ(ConfigText().find("One time remind"), std::string::npos);
    EXPECT_EQ(Row(2), "One time remind");
    // Apply has to stay off once the timer has compared the edit with the table again, since both
    // now hold no key.
    QTest::qWait(700);
    EXPECT_FALSE(m_pApply->isEnabled());
}

TEST_F(HotkeyDialog, AKeySetAndClearedAgainBeforeApplyingIsNoFailure)
{
    Open();
    Press(Qt::Key_A, Qt::AltModifier);
    // Moving away and back puts Alt + A into the dialog's copy, so the Delete below clears a
    // pending key, not just the text in the edit.
    m_pList->setCurrentRow(1);
    m_pList->setCurrentRow(0);
    Press(Qt::Key_Delete, Qt::NoModifier);
    // The table returns false both for registering an action with no key and for unregistering one
    // that is not registered. OK must take neither for an error here.
    Click("okButton");
    EXPECT_TRUE(m_messages.texts().empty());
    EXPECT_EQ(m_pDlg->result(), QDialog::Accepted);
    EXPECT_EQ(ConfigText(), "autoRun=1\n");
}

TEST_F(HotkeyDialog, ARefusedKeyKeepsTheDialogOpenWithTheChangesPending)
{
    Open();
    m_pBackend->Block(kCtrlAltF6, "BadAccess (the key is held by another program)");
    Press(Qt::Key_A, Qt::AltModifier); // "Hide(Show)" gets a key that works
    m_pList->setCurrentRow(6);
    Press(Qt::Key_F6, Qt::ControlModifier | Qt::AltModifier); // "Shutdown computer" does not

    Click("okButton");
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{"Register hot key: Ctrl + Alt + F6 failed! "
                                        "BadAccess (the key is held by another program)"}));
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_TRUE(m_pApply->isEnabled());
    // Both actions stay pending, including the one whose key works, because nothing has been saved
    // yet.
    EXPECT_EQ(m_pDlg->GetChangedActions(), (std::vector<int>{HOTKEY_HIDE_SHOW, HOTKEY_SHUTDOWN}));
    EXPECT_EQ(ConfigText(), "autoRun=1\n"); // nothing saved
    EXPECT_FALSE(GetHotkeyManager().IsRegistered(HOTKEY_SHUTDOWN));

    // Another key for the refused action: applying again registers both and saves.
    m_messages.clear();
    // Row 6 is still selected, so this key takes the place of the refused one.
    Press(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    Click("okButton");
    EXPECT_TRUE(m_messages.texts().empty());
    EXPECT_EQ(m_pDlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_pBackend->HolderOf(kAltA), GetHotkeyManager().GetRegistrationID(HOTKEY_HIDE_SHOW));
    EXPECT_EQ(m_pBackend->HolderOf(kCtrlShiftF5),
              GetHotkeyManager().GetRegistrationID(HOTKEY_SHUTDOWN));
    // Alt + A has not ended up grabbed twice, though its action was pending through both attempts.
    EXPECT_EQ(m_pBackend->Held().size(), 2u);
    const std::string text = ConfigText();
    EXPECT_NE(text.find("Hide(Show)=" + std::to_string(kAltA) + "\n"), std::string::npos);
    EXPECT_NE(text.find("Shutdown computer=" + std::to_string(kCtrlShiftF5) + "\n"),
              std::string::npos);
}

TEST_F(HotkeyDialog, ASettingsFileThatCannotBeWrittenKeepsTheChangesPending)
{
    Open();
    // A folder with the temporary file's name makes the save fail even for root, whom file
    // permissions would not stop.
    ASSERT_EQ(mkdir((m_folder.path() + "config.cfg.tmp").c_str(), 0700), 0);
    Press(Qt::Key_A, Qt::AltModifier);
    Click("okButton");
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{"Write config file failed!"});
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_TRUE(m_pApply->isEnabled());
    EXPECT_EQ(m_pDlg->GetChangedActions(), std::vector<int>{HOTKEY_HIDE_SHOW});
    // A failed save does not undo the registration; only the file is behind.
    EXPECT_TRUE(GetHotkeyManager().IsRegistered(HOTKEY_HIDE_SHOW));

    // Once the file can be written, applying again finishes the job.
    ASSERT_EQ(rmdir((m_folder.path() + "config.cfg.tmp").c_str()), 0);
    m_messages.clear();
    // The key is already registered at this point, so applying it again must not clash with its
    // own grab.
    Click("applyButton");
    EXPECT_TRUE(m_messages.texts().empty());
    EXPECT_FALSE(m_pApply->isEnabled());
    EXPECT_NE(ConfigText().find("Hide(Show)="), std::string::npos);
}

TEST_F(HotkeyDialog, TimerEnablesApplyExactlyWhileTheControlDiffersFromTheStoredKey)
{
    Open("Hide(Show)=262209\n");
    Press(Qt::Key_F6, Qt::ControlModifier | Qt::AltModifier);
    // Waiting for Apply to go on first makes the second wait prove a real change, not the state
    // the dialog opened in.
    ASSERT_TRUE(WaitFor([&] { return m_pApply->isEnabled(); }));
    Press(Qt::Key_A, Qt::AltModifier); // back to the stored key
    ASSERT_TRUE(WaitFor([&] { return !m_pApply->isEnabled(); }));
    EXPECT_TRUE(m_pDlg->GetChangedActions().empty());
}

TEST_F(HotkeyDialog, TheControlIgnoresModifiersAloneAndLeavesEscapeToTheDialog)
{
    Open("Hide(Show)=262209\n");
    // Only a press, with no release: while the modifier is down the edit shows it as an unfinished
    // key, and the release brings back the last complete one, Alt + A.
    QTest::keyPress(m_pEdit, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(m_pEdit->text().toStdString(), "Ctrl + ");
    QTest::keyRelease(m_pEdit, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(m_pEdit->text().toStdString(), "Alt + A");
    EXPECT_EQ(m_pEdit->GetHotkey(), kAltA);

    // Escape is not taken as a hot key; it reaches the dialog, which closes as rejected.
    Press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(m_pDlg->result(), QDialog::Rejected);
    EXPECT_FALSE(m_pDlg->isVisible());
}
} // namespace
