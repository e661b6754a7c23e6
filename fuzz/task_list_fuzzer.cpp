// The "tasklist.cfg" reader on arbitrary bytes; lists that read must write and read back equal.
#include "core/archive.h"
#include "core/task_file.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input and, if that succeeds, writes the lists to memory and parses them again into a
// second object.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpQuietCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CTaskLists lists;
    bool readToEnd = false;
    const bool ok = ParseTaskLists(bytes, lists, readToEnd);
    // The flag starts false, so success has to set it and a failed parse must not leave it true.
    if (ok != readToEnd)
        FuzzCheckFailed("readToEnd disagrees with the result");
    if (!ok)
        return 0;
    CMemorySink sink;
    CArchiveWriter ar(sink);
    WriteTaskLists(ar, lists);
    CTaskLists again;
    // The lists are compared, not the bytes, so the written form may differ from the input.
    if (!ParseTaskLists(sink.GetBytes(), again, readToEnd) || !(again == lists))
        FuzzCheckFailed("lists change when written and read");
    return 0;
}
