#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdint>
#include <vector>

class QListWidget;
class QPushButton;

// A hot-key control: shows one key with its modifiers and takes the next key pressed in it.
// Backspace or Delete alone clears it; Tab, Enter and Esc alone keep their dialog meaning.
class CHotkeyEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CHotkeyEdit(QWidget* parent = nullptr);

    std::uint32_t GetHotkey() const { return m_value; }
    void SetHotkey(std::uint32_t value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowValue();
    void ShowModifiers(Qt::KeyboardModifiers modifiers);

    std::uint32_t m_value = 0;
};

// "Hotkey setting": the actions with their keys, one key edited at a time. The dialog edits
// its own copy of the keys; only "Apply" (or "OK") puts them into the shared hot-key table,
// registers them for the parent window (the clock window) and saves them, so "Cancel"
// leaves the table, the registrations and the menus as they were.
class CHotkeyDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CHotkeyDlg(QWidget* parent = nullptr);

    // The ids of actions changed and not yet applied, in the order of their first change.
    const std::vector<int>& GetChangedActions() const { return m_arrChanged; }

    void OnApply();
    void OnOK();

private:
    void FillList();
    QString RowText(int nAction) const;
    void OnRowChanged(int nRow);
    // Takes the control's value into the copy for the shown row when it differs.
    void TakeControlValue();
    void OnTimer();
    int ShownAction() const;
    // The dialog's key of the action (its copy of the table), 0 for an unknown action.
    std::uint32_t EditedKey(int nAction) const;

    QListWidget* m_pList = nullptr;
    CHotkeyEdit* m_pHotkey = nullptr;
    QPushButton* m_pApply = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
    QTimer m_timer;
    int m_nShownRow = -1;
    std::vector<int> m_arrChanged;
    std::vector<std::uint32_t> m_arrKeys; // in table order, like the list's rows
};
