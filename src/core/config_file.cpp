#include "core/config_file.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "core/utilities.h"

#include <memory>

namespace
{
std::unique_ptr<CConfigFile>& Instance()
{
    static std::unique_ptr<CConfigFile> config;
    return config;
}

bool IsValidUtf8(const std::string& text)
{
    // Decoding as Windows-1252 and back is lossless, so only a round trip through UTF-16
    // tells whether the text was UTF-8 already.
    return DecodeUtf16(EncodeUtf16(text)) == text;
}
} // namespace

std::string CConfigFile::GetPath()
{
    return GetProgramFolder() + "config.cfg";
}

std::string CConfigFile::Unescape(const std::string& raw)
{
    // A backslash before "r" or "n" is an escape unless it is itself escaped (an odd number of
    // backslashes before it); every pair of backslashes then stands for one.
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();)
    {
        if (raw[i] != '\\')
        {
            out += raw[i++];
            continue;
        }
        std::size_t run = 0;
        while (i + run < raw.size() && raw[i + run] == '\\')
            ++run;
        const char next = i + run < raw.size() ? raw[i + run] : '\0';
        out.append(run / 2, '\\');
        if (run % 2 == 1 && (next == 'n' || next == 'r'))
        {
            out += next == 'n' ? '\n' : '\r';
            i += run + 1;
            continue;
        }
        if (run % 2 == 1)
            out += '\\';
        i += run;
    }
    return out;
}

void CConfigFile::LoadFromLines(const std::vector<std::string>& lines)
{
    m_map.clear();
    m_bAnsiFile = false;
    for (const std::string& line : lines)
        if (!IsValidUtf8(line))
            m_bAnsiFile = true;
    for (const std::string& raw : lines)
    {
        const std::string line = m_bAnsiFile ? DecodeWindows1252(raw) : raw;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        // Nothing is trimmed, and a later line replaces an earlier one.
        m_map[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

void CConfigFile::LoadFromText(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t pos = 0; NextTextLine(text, pos, line);)
        lines.push_back(line);
    LoadFromLines(lines);
}

void CConfigFile::Load()
{
    m_map.clear();
    m_bAnsiFile = false;
    const std::string path = GetPath();
    CSafeStdioFile file;
    if (!file.OpenForReading(path))
    {
        ShowMessage(FileErrorOpenText(path, file.GetErrorNumber()));
        return;
    }
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadString(line))
        lines.push_back(line);
    file.Close();
    LoadFromLines(lines);
}

bool CConfigFile::Save()
{
    std::string text;
    for (const auto& [key, value] : m_map)
    {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    }
    // A file that came in Windows-1252 goes back the same way, so untouched values keep their
    // bytes; if something no longer fits, UTF-8 keeps every character.
    if (m_bAnsiFile)
    {
        if (std::optional<std::string> ansi = EncodeWindows1252(text))
            text = std::move(*ansi);
    }

    CSafeStdioFile file;
    if (!file.OpenForWriting(GetPath()))
        return false;
    try
    {
        file.WriteString(text);
    }
    catch (const CFileError&)
    {
        file.SetFailed();
    }
    return file.Close();
}

bool CConfigFile::GetInt(const std::string& key, int& value) const
{
    const auto it = m_map.find(key);
    if (it == m_map.end())
        return false;
    return ParseInteger(Unescape(it->second), value);
}

bool CConfigFile::GetString(const std::string& key, std::string& value) const
{
    const auto it = m_map.find(key);
    if (it == m_map.end())
        return false;
    value = Unescape(it->second);
    return true;
}

bool CConfigFile::SetInt(std::string key, int value)
{
    std::erase_if(key, [](char c) { return c == '=' || c == '\r' || c == '\n'; });
    if (key.empty())
        return false;
    m_map[key] = FormatInteger(value);
    return true;
}

void CConfigFile::RemoveKey(const std::string& key)
{
    m_map.erase(key);
}

CConfigFile& GetConfig()
{
    std::unique_ptr<CConfigFile>& config = Instance();
    if (!config)
    {
        config = std::make_unique<CConfigFile>();
        config->Load();
    }
    return *config;
}

void ResetConfigForTesting()
{
    Instance().reset();
}
