#pragma once

#include "remind/message_dlg.h"
#include "remind/remind_owner.h"
#include "toolkit/animation_window.h"
#include "toolkit/clock_face.h"
#include "toolkit/message_hook.h"

#include <QPointer>
#include <functional>
#include <vector>

class CSkin;
class QMenu;

// The remind window: plays a remind-window skin's frames, shows the time with the skin's
// digits, keeps the reminder's message in a small window beside it and moves across the
// screen. The mouse pauses it; its menu ends, snoozes, skips, edits or deactivates the
// reminder. In edit mode (the skin editor's preview) it stands still and its time display can
// be dragged.
class CClockAnimationWindow : public CAnimationWindow, public IClockFaceOwner
{
public:
    enum Command : int
    {
        kCmdHideKeepMusic = 1030,
        kCmdContinuePlay = 1031,
        kCmdHide = 1033,
        kCmdSnooze5 = 1044,
        kCmdSnooze10 = 1045,
        kCmdSnooze30 = 1046,
        kCmdSnooze60 = 1047,
        kCmdEdit = 1054,
        kCmdToggleActive = 1055,
        kCmdSkipPeriod = 1056,
    };
    enum ActiveState : int
    {
        kActiveUnknown = 0,
        kActiveOn = 1,
        kActiveOff = -1,
        kActiveMadeOff = 2,
    };
    static constexpr int kClockFaceID = 1;
    static constexpr int kMouseMovesLetPass = 3;
    static constexpr int kPointerClearance = 50;

    // One entry of the context menu; a separator has no text.
    struct MenuItem
    {
        QString strText;
        int nCommand = 0;
        std::vector<MenuItem> arrSubItems;
        bool IsSeparator() const { return strText.isEmpty(); }
    };
    // Shows the menu at a screen point; returns the chosen command or 0.
    using MenuRunner = std::function<int(QMenu& menu, QPoint ptScreen)>;

    CClockAnimationWindow();
    ~CClockAnimationWindow() override;

    bool Start() override;
    bool Stop() override;
    bool Pause() override;

    bool LoadSkin(CSkin* pSkin);
    CSkin* GetSkin() const { return m_pSkin; }
    void SetShowTime(bool bShow);
    bool GetShowTime() const { return m_bShowTime; }

    void PauseForUser();
    void Hide();
    void HideKeepMusic();
    void ContinuePlay();
    void Snooze(int nCommand);
    void SkipPeriod();
    void EditReminder();
    void ToggleActive();
    // pt in the source window's client coordinates.
    void ShowContextMenu(QWidget* pSource, QPoint pt);
    // The menu as it would show now (looks the active state up when still unknown).
    std::vector<MenuItem> BuildMenuItems();
    // One step across the screen, as each frame tick makes while moving.
    void MoveStep();
    // A mouse move over this window, its clock face or its message window.
    void OnOwnMouseMove();

    // Set by the owner before LoadSkin and Start, or by the skin editor.
    void SetEditMode(bool bEdit) { m_bEditMode = bEdit; }
    bool GetEditMode() const { return m_bEditMode; }
    void SetEditorDialog(IRemindSkinEditor* pEditor) { m_pEditorDlg = pEditor; }
    void SetShowMessage(bool bShow) { m_bShowMessage = bShow; }
    bool GetShowMessage() const { return m_bShowMessage; }
    void SetMessageText(const QString& strText) { m_strMessage = strText; }
    const QString& GetMessageText() const { return m_strMessage; }
    void SetOwner(IRemindOwner* pOwner) { m_pOwner = pOwner; }
    void SetMaxPasses(int nPasses) { m_nMaxPasses = nPasses; }
    void SetTaskID(int nID) { m_nTaskID = nID; }
    int GetTaskID() const { return m_nTaskID; }

    // Movement, from the skin at LoadSkin.
    void SetDirection(int nDirection) { m_nDirection = nDirection; }
    int GetDirection() const { return m_nDirection; }
    void SetSpeed(int nSpeed) { m_nSpeed = nSpeed; }
    int GetSpeed() const { return m_nSpeed; }
    void SetReciprocate(bool bReciprocate) { m_bReciprocate = bReciprocate; }
    bool GetReciprocate() const { return m_bReciprocate; }
    bool IsMoving() const { return m_bMoving; }
    int GetPassCount() const { return m_nPassCount; }
    int GetActiveState() const { return m_nActiveState; }
    int GetMouseMovesToLetPass() const { return m_nLetPass; }
    bool IsMenuOpen() const { return m_bMenuOpen; }

    CClockFace& GetClockFace() { return m_wndClock; }
    CMessageDlg* GetMessageDlg() const { return m_pMessageDlg; }
    // Tests show the menu through their own runner.
    void SetMenuRunner(MenuRunner runner) { m_fnMenuRunner = std::move(runner); }
    // The id the reminder itself has: a snoozed copy's original when the task manager knows it.
    int GetReminderID() const;

    // The width and height of the screen less the task bar.
    static QSize GetFullScreenSize();

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    void OnMouseMove(std::uintptr_t nFlags, QPoint pt) override;

    void OnClockFaceMouseMove(CClockFace* pFace) override;
    void OnClockFaceContextMenu(CClockFace* pFace, QPoint pt) override;

private:
    class CHook : public CMessageHook
    {
    public:
        explicit CHook(CClockAnimationWindow* pWnd);
        std::intptr_t OnHookMessage(CMessageHook* pHook, CModernWnd* pWnd, std::uint32_t nMsg,
                                    std::uintptr_t wParam, std::intptr_t lParam) override;

    private:
        CClockAnimationWindow* m_pWnd;
    };

    void PlaceAtStart();
    void DestroyMessageDlg();
    void OnCommand(int nCommand);
    void OnWindowPosChanging(const CWindowPos& pos);
    void OnHook(CModernWnd* pWnd, std::uint32_t nMsg, std::uintptr_t wParam);
    QString WithHotKey(const char* pszText, const char* pszAction) const;

    CHook m_hook;
    CSkin* m_pSkin = nullptr;
    int m_nDirection = 1;
    int m_nSpeed = 1;
    bool m_bMoving = false;
    bool m_bReciprocate = false;
    bool m_bEditMode = false;
    CClockFace m_wndClock;
    bool m_bShowTime = true;
    IRemindSkinEditor* m_pEditorDlg = nullptr;
    bool m_bShowMessage = true;
    QPointer<CMessageDlg> m_pMessageDlg;
    QString m_strMessage;
    IRemindOwner* m_pOwner = nullptr;
    int m_nMaxPasses = 0;
    int m_nPassCount = 0;
    bool m_bMenuOpen = false;
    int m_nTaskID = 0;
    int m_nActiveState = kActiveUnknown;
    int m_nLetPass = 0;
    MenuRunner m_fnMenuRunner;
};
