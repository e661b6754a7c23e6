#pragma once

#include <string>
#include <vector>

// The skins that ship with Brevio. Their pictures are drawn by our own code (skin_art.h); each
// skin is described in the format of "brevio-cli skin pack" (docs/skin-description.md), packed
// into a ".skm" or ".skr" export and imported into a library from there, so the shipped skins
// go the way any user's skin goes.

struct DefaultSkin
{
    std::string strName; // the skin's name
    std::string strFile; // its export: "classic.skm"; the description is "classic.json"
    int nKind;           // kSkinKindMain or kSkinKindRemind
};

// In import order: the first main window skin becomes the current one.
const std::vector<DefaultSkin>& GetDefaultSkins();

// Draws the pictures as PNG files under strFolder/default-skins/ and writes one description
// per skin into strFolder. Picture paths are relative to strFolder and every picture gets one
// fixed last-write time, so the packed skins name no folder of the machine that built them and
// two builds give the same bytes. False, with the reason in strReport, on failure.
bool WriteDefaultSkinSources(const std::string& strFolder, std::string& strReport);

// Puts the default set into the "skins" folder of the program folder unless that holds skins
// already (the user's own are never touched): draws the sources into a scratch folder, packs
// and imports them as the build does with brevio-cli. False, with the reason in strReport.
bool WriteDefaultSkins(const std::string& strProgramFolder, std::string& strReport);
