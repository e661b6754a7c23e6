// The ".task" reader on arbitrary bytes. A record that reads must write and read back to the
// same bytes: the second generation of the file is stable.
#include "core/archive.h"
#include "core/task_file.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{
std::string Write(const CTask& task)
{
    CMemorySink sink;
    CArchiveWriter ar(sink);
    WriteTaskRecord(ar, task);
    return sink.GetBytes();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpQuietCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CTask task;
    if (!ParseTaskRecord(bytes, task))
        return 0;
    const std::string first = Write(task);
    CTask again;
    if (!ParseTaskRecord(first, again))
        FuzzCheckFailed("a written record does not read");
    if (Write(again) != first)
        FuzzCheckFailed("a record changes when written twice");
    return 0;
}
