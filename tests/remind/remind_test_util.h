/*
 * Builds a small skin from picture files written on the spot and stands in for the owner of a
 * clock window, so that a test needs neither a skin library nor the real owner. The fake owner
 * notes what it is asked to do in its public fields, which a test reads afterwards; ending the
 * alarm also stops and destroys the window it refers to.
 */
#pragma once

#include "remind/clock_animation_window.h"
#include "skins/skin.h"
#include "support/test_pictures.h"

#include <QColor>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace remindtest
{

using testsupport::WritePicture;

// A remind-window skin of its own (no library): two frames of w x h, digit pictures of
// 8 x 12 and a colon of 4 x 12, the time display at (6, 5).
inline std::unique_ptr<CSkin> MakeRemindSkin(const std::string& folder, int w = 60, int h = 40)
{
    // The folder must end with a separator, since file names are appended to it as they are.
    auto skin = std::make_unique<CSkin>(nullptr);
    skin->SetFrame(WritePicture(folder + "frame0.bmp", w, h, QColor(200, 30, 30)), -1, -1);
    skin->SetFrame(WritePicture(folder + "frame1.bmp", w, h, QColor(30, 30, 200)), -1, -1);
    // Symbol 10 is the narrow colon. Red rises and blue falls by 10 per symbol, so each has its
    // own colour: symbol 3 is (30, 120, 225).
    for (int i = 0; i <= 10; ++i)
    {
        const std::string name = SkinElementName(kElementTimeSymbol0 + i);
        const std::string path = folder + "sym" + std::to_string(i) + ".bmp";
        skin->SetElementPicture(
            WritePicture(path, i == 10 ? 4 : 8, 12, QColor(10 * i, 120, 255 - 10 * i)), name);
        skin->SetElementColor(name, -1);
    }
    skin->SetElementPos("Time symbol", 6, 5);
    skin->SetElapse(50);
    skin->SetSpeed(3);
    skin->SetDirection(kSkinDirectionHorizontal);
    return skin;
}

// The clock window as the remind window sees it.
class CFakeOwner : public IRemindOwner
{
public:
    explicit CFakeOwner(CClockAnimationWindow& wnd) : m_wnd(wnd) {}
    void SetEndedByUser() override { m_bEndedByUser = true; }
    void EndAlarm(bool bStopMusic) override
    {
        // Each call adds an entry, so the size of the list tells how often the alarm was ended.
        m_arrEnds.push_back(bStopMusic);
        m_wnd.Stop();
        m_wnd.DestroyWindow();
    }
    void OpenEditor(int nID) override { m_arrEditors.push_back(nID); }
    bool Snooze(int nTaskID, int nMinutes) override
    {
        m_arrSnoozes.emplace_back(nTaskID, nMinutes);
        // The request is noted even when the snooze is set to fail.
        return m_bSnoozeWorks;
    }
    void SkipPeriod(int nReminderID) override { m_arrSkips.push_back(nReminderID); }
    std::string GetHotKeyText(const std::string& strAction) override
    {
        const auto it = m_mapHotKeys.find(strAction);
        return it == m_mapHotKeys.end() ? std::string() : it->second;
    }

    // Not owned: the window must outlive the calls made here.
    CClockAnimationWindow& m_wnd;
    bool m_bEndedByUser = false;
    std::vector<bool> m_arrEnds;
    std::vector<int> m_arrEditors;
    std::vector<std::pair<int, int>> m_arrSnoozes;
    bool m_bSnoozeWorks = true;
    std::vector<int> m_arrSkips;
    std::map<std::string, std::string> m_mapHotKeys;
};

} // namespace remindtest
