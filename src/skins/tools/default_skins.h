#pragma once

#include <string>

// Puts the skins that ship with Brevio into the "skins" folder of the program folder, unless
// that folder holds skins already (the user's own are never touched). The pictures are drawn
// and embedded; their stored paths are relative ("default-skins/..."), so that they name no
// folder of the machine that built them. False, with the reason in strReport, on failure.
bool WriteDefaultSkins(const std::string& strProgramFolder, std::string& strReport);
