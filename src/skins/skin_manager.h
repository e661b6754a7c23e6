#pragma once

#include "skins/skin.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The one library of skins: the "skins" folder beside the program with "skinlist.cfg" and one
// folder per skin, named by its id, holding its ".skin" record. It knows every skin's id, name
// and kind, loads skins on first use, writes changed ones back, and chooses the skin of each
// kind. Skins are listed in ascending id order everywhere.
//
// Every operation holds the library's re-entrant lock, which also guards every skin it owns.
class CSkinManager
{
public:
    // Sets up the skins folder of the program folder and reads "skinlist.cfg"; see IsReady.
    CSkinManager();
    ~CSkinManager();
    CSkinManager(const CSkinManager&) = delete;
    CSkinManager& operator=(const CSkinManager&) = delete;

    // False when the skins folder could not be set up; GetInitError then holds the text to
    // show ("Create skin directory failed!" or "Skin diretory is not a directory!").
    bool IsReady() const;
    const std::string& GetInitError() const;
    const std::string& GetSkinDir() const;

    std::recursive_mutex& GetLock() const { return m_lock; }

    // skinlist.cfg
    bool LoadList();
    bool SaveList();
    void SetListModified(bool bModified);

    // Queries; ids in ascending order.
    int GetSkinNames(std::vector<std::string>& arrNames) const;
    void GetSkinIDs(std::vector<int>& arrIDs, int nKind) const;
    std::string GetSkinName(int nID) const;
    // Kind 1 or 2, or 0 for an unknown id.
    int GetSkinKind(int nID) const;
    bool IsModified() const;

    // Skins. Returned skins belong to the library and live until DeleteSkin or UnloadAll.
    CSkin* GetSkin(int nID);
    // Reads ".skin" from strFolder, or from the skin's own folder when strFolder is empty.
    bool ReadSkin(CSkin* pSkin, const std::string& strFolder = std::string());
    bool SaveSkin(CSkin* pSkin);
    bool SaveAll();
    // Discards every loaded skin, unsaved changes included.
    void UnloadAll();
    CSkin* CreateSkin(const std::string& strName, int nKind, int nTemplateID);
    // True, also for an id that is not in the tables.
    bool DeleteSkin(int nID);
    CSkin* ImportSkin(const std::string& strPath);
    bool ExportSkin(int nID, const std::string& strPath);

    // Choice.
    int ChooseSkin(int nKind);
    CSkin* GetCurrentSkin(int nKind);
    void SetCurrentMainSkin(CSkin* pSkin);
    void SetRandomSkin(bool bRandom);
    bool GetRandomSkin() const;
    int GetMainSkinID() const;
    int GetRemindSkinID() const;
    int NextFreeID() const;

    // The folder of skin nID inside the skins folder, with a trailing "/".
    std::string GetSkinFolder(int nID) const;

    // Writes the skin's record to a file (the skin's own or an export); false, with the
    // message shown, when that fails.
    static bool WriteSkinFile(CSkin* pSkin, const std::string& strPath);
    // Reads a record file into the skin; false when that fails. A read error is shown; a file
    // that cannot be opened is not.
    // With pError the reason of any failure goes there instead, and nothing is shown.
    static bool ReadSkinFile(CSkin* pSkin, const std::string& strPath,
                             std::string* pError = nullptr);

    // The current skin of the kind for a start that must not fail on one bad file: when the
    // chosen skin cannot be read, the first readable skin of the kind in enumeration order is
    // taken and becomes current, as the choice makes a skin current. strProblem gets one text
    // naming the unreadable skin and why (empty when the chosen one was read). nullptr when no
    // skin of the kind can be read; unreadable skins keep their folders and list entries.
    CSkin* GetReadableCurrentSkin(int nKind, std::string& strProblem);
    // A new skin that starts empty whatever skins the kind has; it becomes current as
    // CreateSkin's new skins do. nullptr when it cannot be written.
    CSkin* CreateEmptySkin(const std::string& strName, int nKind);

private:
    friend class CSkin;

    void Init();
    void Forget(int nID);
    CSkin* LoadSkin(int nID, std::string* pError);
    // Gives the skin a new id, saves it and lists it; nullptr (and not listed) when the save
    // fails. The caller holds m_lock.
    CSkin* AddNewSkin(std::unique_ptr<CSkin> pSkin);

    std::map<int, std::string> m_mapSkinName;
    std::map<int, int> m_mapSkinKind;
    std::map<int, std::unique_ptr<CSkin>> m_mapLoaded;
    std::string m_strSkinDir;
    std::string m_strListFile;
    int m_nMainSkinID = 0;
    bool m_bRandomSkin = false;
    int m_nRemindSkinID = 0;
    bool m_bListModified = false;
    std::string m_strInitError;
    mutable std::recursive_mutex m_lock;
};

// The program's library, set up on first use from the program folder.
CSkinManager& GetSkinManager();
// Tests: drops the library so that the next GetSkinManager sets it up again from the program
// folder of that moment.
void ResetSkinManagerForTests();
