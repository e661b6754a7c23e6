/*
 * Links hooks and window lists in both directions and offers messages to the hooks of a list.
 * Attaching and detaching go through the list, which updates its own array and the hook's
 * together, so whichever side is destroyed first can take itself out of the other. RunPass relies
 * on this: a hook destroyed by a callback has left the list, and a search by address finds that
 * out without touching the hook.
 */
#include "toolkit/message_hook.h"

#include "core/message_service.h"

#include <QString>
#include <algorithm>
#include <string>

CMessageHook::~CMessageHook()
{
    DetachAll();
}

void CMessageHook::AddMessage(std::uint32_t nMsg)
{
    if (!WantsMessage(nMsg))
        m_arrMessages.push_back(nMsg);
}

bool CMessageHook::WantsMessage(std::uint32_t nMsg) const
{
    return std::find(m_arrMessages.begin(), m_arrMessages.end(), nMsg) != m_arrMessages.end();
}

void CMessageHook::Attach(CMessageHookList& list)
{
    list.Attach(this);
}

void CMessageHook::Detach(CMessageHookList& list)
{
    list.Detach(this);
}

void CMessageHook::DetachAll()
{
    // Each Detach takes the list off the end of m_arrLists, which is what ends the loop.
    while (!m_arrLists.empty())
        m_arrLists.back()->Detach(this);
}

bool CMessageHook::IsAttached(const CMessageHookList& list) const
{
    return std::find(m_arrLists.begin(), m_arrLists.end(), &list) != m_arrLists.end();
}

CMessageHookList::~CMessageHookList()
{
    // m_pAlive points at a local variable of the running RunPass, which reads it once the callback
    // returns.
    if (m_pAlive != nullptr)
        *m_pAlive = false;
    DetachAll();
}

void CMessageHookList::Attach(CMessageHook* pHook)
{
    if (pHook == nullptr || Contains(pHook))
        return;
    m_arrHooks.push_back(pHook);
    pHook->m_arrLists.push_back(this);
}

void CMessageHookList::Detach(CMessageHook* pHook)
{
    auto it = std::find(m_arrHooks.begin(), m_arrHooks.end(), pHook);
    if (it == m_arrHooks.end())
        return;
    m_arrHooks.erase(it);
    auto& lists = pHook->m_arrLists;
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
}

void CMessageHookList::DetachAll()
{
    while (!m_arrHooks.empty())
        Detach(m_arrHooks.back());
}

bool CMessageHookList::Contains(const CMessageHook* pHook) const
{
    return std::find(m_arrHooks.begin(), m_arrHooks.end(), pHook) != m_arrHooks.end();
}

void CMessageHookList::RunPass(std::int32_t nPass, CModernWnd* pWnd, std::uint32_t nMsg,
                               std::uintptr_t wParam, std::intptr_t lParam)
{
    if (m_arrHooks.empty())
        return;
    // Callbacks may change the list: walk a snapshot and skip hooks that left it meanwhile.
    const std::vector<CMessageHook*> snapshot = m_arrHooks;
    bool bAlive = true;
    bool* pOuterAlive = m_pAlive;
    m_pAlive = &bAlive;
    for (CMessageHook* pHook : snapshot)
    {
        // Contains comes first because the pointer may be dangling. A hook of phase 0 is skipped
        // in the before pass (0 <= 0) but runs in the after pass, whose value is the lowest
        // integer. A hook attached during the pass is not in the snapshot and waits for the next
        // one.
        if (!Contains(pHook) || pHook->m_nPhase <= nPass || !pHook->WantsMessage(nMsg))
            continue;
        // A callback can cause another message that reaches this same hook; the saved value is put
        // back so that IsBeforePass is right again for the outer call.
        const bool bOuterBefore = pHook->m_bBeforePass;
        pHook->m_bBeforePass = nPass == kBeforePass;
        bool bHandled = false;
        try
        {
            pHook->OnHookMessage(pHook, pWnd, nMsg, wParam, lParam);
            // Not reached when the hook throws, so an exclusive hook that failed does not keep the
            // message from those after it.
            bHandled = true;
        }
        catch (const std::string& text)
        {
            ShowMessage(text);
        }
        catch (const char* text)
        {
            ShowMessage(text != nullptr ? std::string(text) : std::string());
        }
        catch (const QString& text)
        {
            ShowMessage(text.toStdString());
        }
        catch (...)
        {
        }
        if (!bAlive)
            return; // the window and its list went away in the callback
        // The hook may have been destroyed in its own callback; only touch it if still here.
        if (Contains(pHook))
        {
            pHook->m_bBeforePass = bOuterBefore;
            if (bHandled && pHook->m_bExclusive)
                break;
        }
    }
    m_pAlive = pOuterAlive;
}
