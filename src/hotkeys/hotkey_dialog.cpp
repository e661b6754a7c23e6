/*
 * Lets the user pick a key for each action and puts the choices into the shared hot-key table. The
 * edit control turns key events into one packed value, while its text may briefly show modifiers
 * that are only held down. The dialog works on m_arrKeys, a copy of the table's keys, and
 * m_arrChanged, the actions to apply. The control's value reaches the copy when the row changes or
 * on Apply, and from there goes through registration to the saved settings. A timer keeps the
 * Apply button in step, and the button's state also tells OnOK whether applying succeeded.
 */
#include "hotkeys/hotkey_dialog.h"

#include "core/message_service.h"
#include "hotkeys/hotkey_manager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

CHotkeyEdit::CHotkeyEdit(QWidget* parent) : QLineEdit(parent)
{
    // The text is ours to write; the keys typed are the value, not characters.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CHotkeyEdit::SetHotkey(std::uint32_t value)
{
    m_value = value;
    ShowValue();
}

void CHotkeyEdit::ShowValue()
{
    setText(QString::fromStdString(CHotkeyManager::GetKeyText(m_value)));
}

void CHotkeyEdit::keyPressEvent(QKeyEvent* event)
{
    // Only these three modifiers count when telling a bare key from a combination. The keypad flag
    // is dropped, so Enter on the keypad still reaches the dialog.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int nKey = event->key();
    if (modifiers == Qt::NoModifier)
    {
        switch (nKey)
        {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            SetHotkey(0);
            event->accept();
            return;
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->ignore(); // the dialog's default button, Cancel, focus
            return;
        default:
            break;
        }
    }
    event->accept();
    const std::uint32_t value = HotkeyFromQtKey(nKey, event->modifiers());
    if (value != 0)
    {
        SetHotkey(value);
        return;
    }
    // A modifier held alone shows what it would add, until a key completes it.
    if (modifiers != Qt::NoModifier)
        ShowModifiers(modifiers);
}

// Changes the text only. m_value keeps the last complete key, which ShowValue brings back.
void CHotkeyEdit::ShowModifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t nFlags = 0;
    if (modifiers & Qt::ShiftModifier)
        nFlags |= kHotkeyShift;
    if (modifiers & Qt::ControlModifier)
        nFlags |= kHotkeyControl;
    if (modifiers & Qt::AltModifier)
        nFlags |= kHotkeyAlt;
    setText(QString::fromStdString(CHotkeyManager::GetKeyText(MakeHotkey(nFlags, 0))));
}

void CHotkeyEdit::keyReleaseEvent(QKeyEvent* event)
{
    // Modifiers let go without a key: the control goes back to its value. The released
    // modifier may still be in the event's state, depending on the platform.
    Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_Shift)
        held &= ~Qt::ShiftModifier;
    else if (event->key() == Qt::Key_Control)
        held &= ~Qt::ControlModifier;
    else if (event->key() == Qt::Key_Alt)
        held &= ~Qt::AltModifier;
    if (held == Qt::NoModifier)
        ShowValue();
    else
        ShowModifiers(held);
    event->accept();
}

void CHotkeyEdit::focusOutEvent(QFocusEvent* event)
{
    // The release of a held modifier goes to whatever has the focus by then, so the text is put
    // back here.
    ShowValue();
    QLineEdit::focusOutEvent(event);
}

CHotkeyDlg::CHotkeyDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hotkey setting"));

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("actionList"));
    m_pHotkey = new CHotkeyEdit(this);
    m_pHotkey->setObjectName(QStringLiteral("hotkeyEdit"));
    m_pApply = new QPushButton(QStringLiteral("Apply"), this);
    m_pApply->setObjectName(QStringLiteral("applyButton"));
    // Qt lets a focused auto-default button take the Enter key; with this off here and on Cancel,
    // Enter stays with OK.
    m_pApply->setAutoDefault(false);
    m_pOK = new QPushButton(QStringLiteral("OK"), this);
    m_pOK->setObjectName(QStringLiteral("okButton"));
    m_pOK->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("cancelButton"));
    m_pCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pApply);
    buttons->addWidget(m_pOK);
    buttons->addWidget(m_pCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addWidget(m_pHotkey);
    layout->addLayout(buttons);

    // The copy must be filled before FillList, since RowText reads each key from it.
    for (const int nAction : GetHotkeyManager().GetActionIDs())
        m_arrKeys.push_back(GetHotkeyManager().GetHotkey(nAction));
    FillList();
    connect(m_pList, &QListWidget::currentRowChanged, this, &CHotkeyDlg::OnRowChanged);
    connect(m_pApply, &QPushButton::clicked, this, &CHotkeyDlg::OnApply);
    connect(m_pOK, &QPushButton::clicked, this, &CHotkeyDlg::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &CHotkeyDlg::reject);
    connect(&m_timer, &QTimer::timeout, this, &CHotkeyDlg::OnTimer);

    // With the signals already connected, this runs OnRowChanged and loads the first action's key
    // into the control.
    m_pList->setCurrentRow(0);
    m_pApply->setEnabled(false);
    m_pHotkey->setFocus();
    m_timer.start(500);
}

QString CHotkeyDlg::RowText(int nAction) const
{
    std::string text = GetHotkeyManager().GetActionName(nAction);
    if (const std::uint32_t value = EditedKey(nAction))
        text += "   (" + CHotkeyManager::GetKeyText(value) + ")";
    return QString::fromStdString(text);
}

void CHotkeyDlg::FillList()
{
    for (const int nAction : GetHotkeyManager().GetActionIDs())
        m_pList->addItem(RowText(nAction));
}

// Turns the shown row into an action id. 0 stands for no valid row, which TakeControlValue takes
// as nothing to do.
int CHotkeyDlg::ShownAction() const
{
    const std::vector<int>& ids = GetHotkeyManager().GetActionIDs();
    if (m_nShownRow < 0 || static_cast<std::size_t>(m_nShownRow) >= ids.size())
        return 0;
    return ids[static_cast<std::size_t>(m_nShownRow)];
}

std::uint32_t CHotkeyDlg::EditedKey(int nAction) const
{
    const std::vector<int>& ids = GetHotkeyManager().GetActionIDs();
    const auto it = std::find(ids.begin(), ids.end(), nAction);
    if (it == ids.end() || static_cast<std::size_t>(it - ids.begin()) >= m_arrKeys.size())
        return 0;
    return m_arrKeys[static_cast<std::size_t>(it - ids.begin())];
}

void CHotkeyDlg::TakeControlValue()
{
    const int nAction = ShownAction();
    if (nAction == 0)
        return;
    const std::uint32_t value = m_pHotkey->GetHotkey();
    if (value == EditedKey(nAction))
        return;
    // Each action is listed once however often it is edited. One set back to its old key stays
    // listed and is applied again.
    if (std::find(m_arrChanged.begin(), m_arrChanged.end(), nAction) == m_arrChanged.end())
        m_arrChanged.push_back(nAction);
    m_arrKeys[static_cast<std::size_t>(m_nShownRow)] = value;
    m_pList->item(m_nShownRow)->setText(RowText(nAction));
}

void CHotkeyDlg::OnRowChanged(int nRow)
{
    if (nRow < 0)
        return;
    // The old row's value must be taken while m_nShownRow still names it; moving the row first
    // would give that key to the new action. On the first call the row is -1 and nothing is taken.
    TakeControlValue();
    m_nShownRow = nRow;
    m_pHotkey->SetHotkey(EditedKey(ShownAction()));
    m_pList->setCurrentRow(nRow);
    m_pHotkey->setFocus();
}

void CHotkeyDlg::OnTimer()
{
    // The second test catches a key typed for the shown row that has not been taken into the copy
    // yet.
    m_pApply->setEnabled(!m_arrChanged.empty() ||
                         m_pHotkey->GetHotkey() != EditedKey(ShownAction()));
}

// Stops at the first refusal or failed save with m_arrChanged intact, so the next Apply goes
// through the whole list again. The button is left enabled on failure and disabled on success.
void CHotkeyDlg::OnApply()
{
    TakeControlValue();
    CHotkeyManager& table = GetHotkeyManager();
    for (const int nAction : m_arrChanged)
    {
        // A key cleared before it was ever registered has nothing to release: that is done.
        // A successful registration stores the key in the table; a refused one leaves the
        // table's key and registration as they were.
        const std::uint32_t value = EditedKey(nAction);
        const bool bDone = value == 0
                               ? (!table.IsRegistered(nAction) || table.Unregister(nAction)) &&
                                     table.SetHotkey(nAction, 0)
                               : table.Register(parentWidget(), nAction, value, true);
        if (!bDone)
        {
            m_pApply->setEnabled(true);
            return;
        }
    }
    if (!m_arrChanged.empty())
    {
        if (!table.Save())
        {
            ShowMessage("Write config file failed!");
            m_pApply->setEnabled(true);
            return;
        }
        m_arrChanged.clear();
    }
    m_pApply->setEnabled(false);
}

void CHotkeyDlg::OnOK()
{
    OnApply();
    // An enabled button here means that something was refused or not saved, so the dialog stays
    // open with the edits.
    if (!m_pApply->isEnabled())
        accept();
}
