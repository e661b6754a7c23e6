#pragma once

// Writing reminder files for the benchmarks that fill a program folder.

#include "core/archive.h"
#include "core/task.h"
#include "core/task_file.h"

#include <fstream>
#include <string>

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The record as its file holds it.
inline std::string Encode(const CTask& task)
{
    CMemorySink sink;
    CArchiveWriter writer(sink);
    WriteTaskRecord(writer, task);
    return sink.GetBytes();
}
