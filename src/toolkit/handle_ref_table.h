#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// Counts how many objects hold each shared handle (pictures, regions). A handle that is
// not in the table counts as held by its caller alone. User-interface thread only.
class CHandleRefTable
{
public:
    using Handle = std::uintptr_t;

    // The count becomes 1 for an absent handle, else it grows by 1.
    void AddRef(Handle handle);
    // The holders left after this one lets go; 0 means the caller was the last holder and
    // must destroy what the handle stands for. An absent handle gives 0.
    std::int32_t Release(Handle handle);
    // Forgets the handle without destroying anything (it was handed to someone else).
    void Remove(Handle handle);
    // 0 when the handle is absent.
    std::int32_t GetCount(Handle handle) const;
    std::size_t GetSize() const { return m_mapCount.size(); }

    template <class T> void AddRef(T* p) { AddRef(reinterpret_cast<Handle>(p)); }
    template <class T> std::int32_t Release(T* p) { return Release(reinterpret_cast<Handle>(p)); }
    template <class T> void Remove(T* p) { Remove(reinterpret_cast<Handle>(p)); }
    template <class T> std::int32_t GetCount(T* p) const
    {
        return GetCount(reinterpret_cast<Handle>(p));
    }

private:
    std::unordered_map<Handle, std::int32_t> m_mapCount;
};

// One table per kind of handle, made on first use and kept until the process ends.
CHandleRefTable& GetBitmapRefTable();
CHandleRefTable& GetRegionRefTable();
