/*
 * Maps each handle to its number of holders, keeping an entry only while that number is at least
 * 1. The table never destroys what a handle stands for: a 0 from Release leaves that to the
 * caller.
 */
#include "toolkit/handle_ref_table.h"

void CHandleRefTable::AddRef(Handle handle)
{
    ++m_mapCount[handle];
}

std::int32_t CHandleRefTable::Release(Handle handle)
{
    const auto it = m_mapCount.find(handle);
    if (it == m_mapCount.end())
        return 0;
    // The entry goes with its last holder, so a handle value used again later starts afresh at 1.
    if (it->second <= 1)
    {
        m_mapCount.erase(it);
        return 0;
    }
    return --it->second;
}

void CHandleRefTable::Remove(Handle handle)
{
    m_mapCount.erase(handle);
}

std::int32_t CHandleRefTable::GetCount(Handle handle) const
{
    const auto it = m_mapCount.find(handle);
    return it == m_mapCount.end() ? 0 : it->second;
}

// Never destroyed: pictures held by static objects may be released during exit.
CHandleRefTable& GetBitmapRefTable()
{
    static auto* pTable = new CHandleRefTable;
    return *pTable;
}

CHandleRefTable& GetRegionRefTable()
{
    static auto* pTable = new CHandleRefTable;
    return *pTable;
}
