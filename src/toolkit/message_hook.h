#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

class CModernWnd;
class CMessageHookList;

// Listens to the messages of skinned windows. A hook whose phase is above 0 sees a message
// before the window handles it and again afterwards; a hook of phase 0 (the usual kind) sees it
// afterwards only; the lowest phase sees nothing.
class CMessageHook
{
public:
    CMessageHook() = default;
    explicit CMessageHook(std::initializer_list<std::uint32_t> messages, std::int32_t nPhase = 0)
        : m_nPhase(nPhase), m_arrMessages(messages)
    {
    }
    CMessageHook(const CMessageHook&) = delete;
    CMessageHook& operator=(const CMessageHook&) = delete;
    // Detaches the hook from every list it is in.
    virtual ~CMessageHook();

    void SetPhase(std::int32_t nPhase) { m_nPhase = nPhase; }
    std::int32_t GetPhase() const { return m_nPhase; }
    // When set, a message this hook handled is not offered to the hooks after it in that pass.
    void SetExclusive(bool bExclusive) { m_bExclusive = bExclusive; }
    bool IsExclusive() const { return m_bExclusive; }
    void SetMessages(std::initializer_list<std::uint32_t> messages) { m_arrMessages = messages; }
    void AddMessage(std::uint32_t nMsg);
    bool WantsMessage(std::uint32_t nMsg) const;

    // Adds the hook to the list (and the list to the hook) unless already attached.
    void Attach(CMessageHookList& list);
    void Detach(CMessageHookList& list);
    void DetachAll();
    bool IsAttached(const CMessageHookList& list) const;

    // Called for every wanted message; the window ignores the result. A thrown text
    // (std::string, const char*, QString) is shown in a message box; anything else is ignored.
    virtual std::intptr_t OnHookMessage(CMessageHook* pHook, CModernWnd* pWnd, std::uint32_t nMsg,
                                        std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // During OnHookMessage: whether this is the before pass (else the after pass).
    bool IsBeforePass() const { return m_bBeforePass; }

private:
    friend class CMessageHookList;

    std::int32_t m_nPhase = 0;
    std::vector<std::uint32_t> m_arrMessages;
    bool m_bExclusive = false;
    std::vector<CMessageHookList*> m_arrLists;
    bool m_bBeforePass = false;
};

// The hooks attached to one window, in the order they were attached.
class CMessageHookList
{
public:
    // The pass values: a hook takes part when its phase is above them.
    static constexpr std::int32_t kBeforePass = 0;
    static constexpr std::int32_t kAfterPass = std::numeric_limits<std::int32_t>::min();

    CMessageHookList() = default;
    CMessageHookList(const CMessageHookList&) = delete;
    CMessageHookList& operator=(const CMessageHookList&) = delete;
    // Detaches every hook.
    ~CMessageHookList();

    void Attach(CMessageHook* pHook);
    void Detach(CMessageHook* pHook);
    void DetachAll();
    bool Contains(const CMessageHook* pHook) const;
    std::size_t GetCount() const { return m_arrHooks.size(); }

    // Offers the message to every hook of the pass, in order. Hooks may attach, detach or
    // destroy hooks, or destroy the window, from their callbacks.
    void RunPass(std::int32_t nPass, CModernWnd* pWnd, std::uint32_t nMsg, std::uintptr_t wParam,
                 std::intptr_t lParam);

private:
    friend class CMessageHook;

    std::vector<CMessageHook*> m_arrHooks;
    // Cleared when the list is destroyed in the middle of a pass.
    bool* m_pAlive = nullptr;
};
