#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QLineEdit;

// "Shutdown ": how many minutes from now the computer is to shut down. The caller sets the
// minutes before showing it and reads them after OK.
class CShutdownLater : public QDialog
{
public:
    static constexpr int kMinMinutes = 0;
    static constexpr int kMaxMinutes = 500;

    explicit CShutdownLater(QWidget* parent = nullptr);

    void SetMinutes(int minutes);
    int GetMinutes() const { return m_nMinutes; }

    QLineEdit* GetMinutesEdit() const { return m_pEdit; }

    // OK: takes the minutes only when they are an integer in range; otherwise the message
    // is shown and the dialog stays open.
    void accept() override;

private:
    QLineEdit* m_pEdit = nullptr;
    int m_nMinutes = 0;
};

// The last 30 seconds before a shut-down. Modal; OK when the countdown ran out, Cancel when
// the user called it off. The caller shuts down on OK.
class CShutdownDlg : public QDialog
{
public:
    static constexpr int kSeconds = 30;

    explicit CShutdownDlg(QWidget* parent = nullptr);

    // One second of the countdown; the timer calls it, tests may too.
    void OnTimer();

    QString GetText() const;
    int GetSecondsLeft() const { return m_nSecondsLeft; }
    bool IsTimerRunning() const { return m_timer.isActive(); }
    // 1000 ms; tests shorten it.
    void SetTimerInterval(int ms) { m_timer.setInterval(ms); }

    // Closing either way ends the countdown.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetText();

    QLabel* m_pText = nullptr;
    int m_nSecondsLeft = kSeconds;
    QTimer m_timer;
};
