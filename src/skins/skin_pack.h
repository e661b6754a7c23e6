#pragma once

// Skins built from a description (docs/skin-description.md), skin files read without touching
// them, and exports imported into a skin library. brevio-cli's skin commands and the default
// skin set are made with these, so both follow one set of rules.

#include "skins/skin.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CSkinManager;

// One line that says what is wrong and where.
class SkinToolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Builds the skin that the description names and writes it to strOut, a ".skm" (main window
// skin) or ".skr" (remind window skin) file. Picture paths are stored as the description writes
// them; relative ones are read from the description's folder. Throws SkinToolError and leaves
// strOut as it was when anything is wrong.
void PackSkin(const std::string& strDescription, const std::string& strOut);

// Reads a ".skin" record or a ".skm"/".skr" export into the skin. The file is only read:
// nothing is exchanged or rewritten, so a running program's library can be looked at.
// Returns the bytes that follow the record. Throws SkinToolError.
std::size_t ReadSkinRecordFile(const std::string& strPath, CSkin& skin);

// Imports the files into the library in the order given, the way the skin editor's "Import"
// does; every file is read first, so a damaged one imports nothing. When random skins are off,
// the first main window skin of the files becomes the current one. Throws SkinToolError.
std::vector<CSkin*> ImportSkinFiles(CSkinManager& manager,
                                    const std::vector<std::string>& arrFiles);

// The library of the program folder strFolder, set up there whatever GetProgramFolder says;
// GetProgramFolder keeps its answer. Messages of the set-up (a fresh folder has no skin list)
// go to the message service as usual.
std::unique_ptr<CSkinManager> OpenSkinLibrary(const std::string& strFolder);

// "none" for -1, "#RRGGBB" for a colour, "0x%08X" for a stored value outside both.
std::string FormatSkinColor(ColorRef color);
// "none" or "#RRGGBB" (either case).
std::optional<ColorRef> ParseSkinColor(std::string_view text);

// "main" or "remind"; empty for another kind.
std::string SkinKindWord(int nKind);
// The export's extension for a kind: ".skm" or ".skr".
std::string SkinKindExtension(int nKind);
