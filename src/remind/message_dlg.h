#pragma once

#include <QLabel>
#include <QWidget>

class CClockAnimationWindow;
class CReadOnlyEdit;

// The small window beside a remind window that shows the reminder's message. Mouse input on
// it counts as input on the remind window.
class CMessageDlg : public QWidget
{
public:
    static constexpr int kEditID = 1058;
    static constexpr int kStaticID = 1127;

    CMessageDlg();

    void SetOwnerWindow(CClockAnimationWindow* pOwner) { m_pOwner = pOwner; }
    CClockAnimationWindow* GetOwnerWindow() const { return m_pOwner; }
    void SetMessageText(const QString& strText);
    QString GetMessageText() const;
    CReadOnlyEdit* GetEdit() const { return m_pEdit; }

    // Dialog units of the dialog's font to pixels.
    static QSize DialogUnitsToPixels(int x, int y);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    CClockAnimationWindow* m_pOwner = nullptr;
    CReadOnlyEdit* m_pEdit = nullptr;
    QLabel* m_pStatic = nullptr;
};
