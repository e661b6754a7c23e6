#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The settings of "config.cfg" in the program folder: key=value lines, kept in memory as read.
// Values are stored exactly as they stand in the file (escapes included), so that Save writes
// back untouched whatever it did not set; the typed reads undo the escapes.
class CConfigFile
{
public:
    // Empty; GetConfig loads the single object on first use.
    CConfigFile() = default;

    // Empties the map and reads "config.cfg". A file that cannot be opened is reported through
    // ShowMessage and leaves the map empty, so every caller's default applies.
    void Load();
    // Writes every pair through "config.cfg.tmp"; true when the new file replaced the old one.
    bool Save();

    // True with the value when the key exists and its unescaped value is an integer
    // (optional sign, digits only); otherwise false with value left untouched.
    bool GetInt(const std::string& key, int& value) const;
    // True with the unescaped value when the key exists; otherwise value is left untouched.
    bool GetString(const std::string& key, std::string& value) const;
    // Removes "=", CR and LF from the key; an empty key is refused (false). Takes effect on Save.
    bool SetInt(std::string key, int value);
    void RemoveKey(const std::string& key);

    // The raw pairs, as read or set.
    const std::unordered_map<std::string, std::string>& GetMap() const { return m_map; }

    // Parsing and unescaping, exposed for tests and fuzzing.
    void LoadFromText(std::string_view text);
    static std::string Unescape(const std::string& raw);
    static std::string GetPath();

private:
    void LoadFromLines(const std::vector<std::string>& lines);

    std::unordered_map<std::string, std::string> m_map{17};
    // The file was not UTF-8: it is read and written back as Windows-1252.
    bool m_bAnsiFile = false;
};

// The single settings object; the first call creates it and runs Load.
CConfigFile& GetConfig();

// Drops the single settings object so that the next GetConfig creates and loads a fresh one
// (tests switch program folders between cases). References obtained before are invalid then.
void ResetConfigForTesting();
