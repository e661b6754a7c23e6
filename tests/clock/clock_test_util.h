#pragma once

#include "alarm/alarm_playlist.h"
#include "clock/main_window.h"
#include "core/config_file.h"
#include "core/task_manager.h"
#include "fake_hotkey_backend.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/autostart.h"
#include "platform/shutdown.h"
#include "platform/system_tray.h"
#include "skins/skin.h"
#include "skins/skin_manager.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

#include <QColor>
#include <QDialog>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace clocktest
{

using testsupport::WritePicture;

// Plays nothing; remembers what it was asked to play.
class CRecordingPlayer : public IAlarmPlayer
{
public:
    bool Play(const std::string& path) override
    {
        m_arrPlayed.push_back(path);
        m_bPlaying = true;
        return true;
    }
    bool IsPlaying() override { return m_bPlaying; }
    void Stop() override { m_bPlaying = false; }

    std::vector<std::string> m_arrPlayed;
    bool m_bPlaying = false;
};

// Counts power-off requests; never reaches the system.
class CRecordingShutdown : public IShutdownService
{
public:
    bool OpenSession() override { return true; }
    bool HasPowerOffRight() override { return true; }
    bool RequestPowerOff() override
    {
        ++m_nPowerOffs;
        return true;
    }
    bool RequestPowerOffDirectly() override
    {
        ++m_nPowerOffs;
        return true;
    }
    int m_nPowerOffs = 0;
};

// A program folder of its own with two main-window skins and one remind-window skin, a fresh
// task manager, settings, skin library and hot-key table, a recording player and shut-down,
// and modal dialogs answered at once.
class ClockFixture : public testing::Test
{
protected:
    ClockFixture()
    {
        WriteFileBytes(m_folder.path() + "config.cfg", "");
        ResetConfigForTesting();
        ResetTaskManagerForTesting();
        ResetSkinManagerForTests();
        auto backend = std::make_unique<CFakeHotkeyBackend>();
        m_pHotkeys = backend.get();
        ResetHotkeyManagerForTesting(std::move(backend));
        SetAutostartFolderOverride(m_folder.path() + "autostart/");
        // A desktop with a tray, as the clock normally has; the offscreen platform has none.
        SetSystemTrayOverride(true);
        m_pPreviousShutdown = SetShutdownServiceOverride(&m_shutdown);
        CMainWindow::SetPlayerFactoryForTesting(
            [this]
            {
                auto player = std::make_unique<CRecordingPlayer>();
                m_pPlayer = player.get();
                return player;
            });
        MakeSkins();
        // A fresh folder has no settings and no skin list yet, which the set-up reports.
        m_messages.clear();
    }
    ~ClockFixture() override
    {
        m_pWnd.reset();
        CMainWindow::SetPlayerFactoryForTesting(nullptr);
        SetShutdownServiceOverride(m_pPreviousShutdown);
        SetAutostartFolderOverride(std::nullopt);
        SetSystemTrayOverride(std::nullopt);
        ResetHotkeyManagerForTesting();
        ResetSkinManagerForTests();
        ResetTaskManagerForTesting();
        ResetConfigForTesting();
    }

    void MakeSkins()
    {
        const std::string& dir = m_folder.path();
        CSkinManager& library = GetSkinManager();
        for (const char* name : {"Plain", "Wide"})
        {
            CSkin* pSkin = library.CreateSkin(name, kSkinKindMain, 0);
            ASSERT_NE(pSkin, nullptr);
            const int w = std::string(name) == "Wide" ? 300 : 200;
            pSkin->SetElementPicture(
                WritePicture(dir + name + "-main.bmp", w, 60, QColor(20, 40, 90)), "Main window");
            pSkin->SetElementPos("Time symbol", 10, 10);
            ASSERT_TRUE(library.SaveSkin(pSkin));
        }
        CSkin* pRemind = library.CreateSkin("Remind", kSkinKindRemind, 0);
        ASSERT_NE(pRemind, nullptr);
        pRemind->SetFrame(WritePicture(dir + "frame0.bmp", 60, 40, QColor(200, 30, 30)), -1, -1);
        pRemind->SetFrame(WritePicture(dir + "frame1.bmp", 60, 40, QColor(30, 30, 200)), -1, -1);
        pRemind->SetElapse(50);
        pRemind->SetSpeed(3);
        ASSERT_TRUE(library.SaveSkin(pRemind));
        m_nFirstMainSkin = library.ChooseSkin(kSkinKindMain);
        library.UnloadAll();
    }

    // The clock window as the start-up makes it; dialogs end at once with m_nDialogResult.
    CMainWindow& MakeWindow()
    {
        m_pWnd = std::make_unique<CMainWindow>();
        m_pWnd->SetDialogRunner(
            [this](QDialog& dialog)
            {
                m_arrDialogTitles.push_back(dialog.windowTitle().toStdString());
                m_bBusyInDialog = m_pWnd->IsBusy();
                if (m_fnOnDialog)
                    m_fnOnDialog(dialog);
                return m_nDialogResult;
            });
        EXPECT_TRUE(m_pWnd->ApplySkin(GetSkinManager().GetCurrentSkin(kSkinKindMain)));
        m_pWnd->ShowWindowTree(kShowNA);
        return *m_pWnd;
    }

    // A one-time reminder at a fixed time; returns its id.
    int AddReminder(long long seconds, const std::string& strDescription = "Tea",
                    std::vector<std::string> music = {})
    {
        CTask task;
        task.m_strDescription = strDescription;
        task.m_strMessage = "Message of " + strDescription;
        task.m_nTimeMode = kTimeModeFixedTime;
        task.m_timeStart = CLocalTime(seconds);
        task.m_arrMusic = std::move(music);
        EXPECT_TRUE(GetTaskManager().AddOneTimeTask(task));
        return task.m_nID;
    }
    int AddReminder(const CTask& model)
    {
        CTask task = model;
        EXPECT_TRUE(GetTaskManager().AddOneTimeTask(task));
        return task.m_nID;
    }

    // 2030-03-05 09:07:00 in the test's time zone (UTC).
    static constexpr long long kT = 1898932020;

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
    CFakeHotkeyBackend* m_pHotkeys = nullptr;
    CRecordingShutdown m_shutdown;
    IShutdownService* m_pPreviousShutdown = nullptr;
    CRecordingPlayer* m_pPlayer = nullptr;
    std::unique_ptr<CMainWindow> m_pWnd;
    int m_nFirstMainSkin = 0;
    int m_nDialogResult = QDialog::Rejected;
    std::function<void(QDialog&)> m_fnOnDialog;
    std::vector<std::string> m_arrDialogTitles;
    bool m_bBusyInDialog = false;
};

} // namespace clocktest
