/*
 * Keeps the table of skins in step with their folders on disk and hands out the loaded skins.
 * Names and kinds sit in two maps keyed by id and mirrored in the list file, while a third map
 * owns the skins read so far. A skin is read from its folder when first asked for and then served
 * from memory. New, copied and imported skins all go through AddNewSkin, which assigns the id,
 * lists the skin and saves it. ChooseSkin decides which id is current and rewrites the list when
 * that changes. Public operations call each other while holding m_lock, so it has to stay
 * re-entrant.
 */
#include "skins/skin_manager.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "core/utilities.h"

#include <memory>

namespace
{

// A static inside the function is built on the first call, so the order in which other globals
// start up does not matter. The pointer itself is returned so that it can be filled and reset.
std::unique_ptr<CSkinManager>& Instance()
{
    static std::unique_ptr<CSkinManager> s_pManager;
    return s_pManager;
}

// Guards the creation of the library, whose own lock does not exist until then. It is not
// re-entrant and is held while the constructor runs, so nothing the constructor calls may call
// GetSkinManager.
std::mutex& InstanceLock()
{
    static std::mutex s_lock;
    return s_lock;
}

constexpr const char* kSkinFileName = ".skin";

} // namespace

// The lock covers only the lookup; the reference stays valid until ResetSkinManagerForTests
// destroys the library.
CSkinManager& GetSkinManager()
{
    std::lock_guard lock(InstanceLock());
    auto& pManager = Instance();
    if (!pManager)
    {
        pManager = std::make_unique<CSkinManager>();
    }
    return *pManager;
}

// References to the library and pointers to its skins dangle after this, and unsaved changes are
// lost.
void ResetSkinManagerForTests()
{
    std::lock_guard lock(InstanceLock());
    Instance().reset();
}

CSkinManager::CSkinManager()
{
    Init();
}

CSkinManager::~CSkinManager() = default;

// On failure the error text is set and m_strListFile stays empty. IsReady tests the first and
// LoadList the second, so neither saving nor loading goes on without a folder.
void CSkinManager::Init()
{
    std::lock_guard lock(m_lock);
    m_strSkinDir = GetProgramFolder() + "skins";
    m_nMainSkinID = 0;
    if (!PathExists(m_strSkinDir) && !CreateFolderTree(m_strSkinDir))
    {
        m_strInitError = "Create skin directory failed!";
        return;
    }
    if (GetPathKind(m_strSkinDir) != 1)
    {
        m_strInitError = "Skin diretory is not a directory!";
        return;
    }
    m_strListFile = m_strSkinDir + "/skinlist.cfg";
    // The result is not used: a list that cannot be read leaves the library ready, with the
    // entries that could be kept or none.
    LoadList();
}

bool CSkinManager::IsReady() const
{
    std::lock_guard lock(m_lock);
    return m_strInitError.empty();
}

const std::string& CSkinManager::GetInitError() const
{
    return m_strInitError;
}

const std::string& CSkinManager::GetSkinDir() const
{
    return m_strSkinDir;
}

// Skin 7 gets the skins folder followed by "/7/". The trailing slash lets callers append the file
// name directly.
std::string CSkinManager::GetSkinFolder(int nID) const
{
    return m_strSkinDir + "/" + std::to_string(nID) + "/";
}

void CSkinManager::SetListModified(bool bModified)
{
    std::lock_guard lock(m_lock);
    m_bListModified = bModified;
}

// ---- files ----------------------------------------------------------------------------------

bool CSkinManager::WriteSkinFile(CSkin* pSkin, const std::string& strPath)
{
    CSafeArchiveFile file;
    if (!file.OpenForWriting(strPath))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    try
    {
        // Serialize also runs the skin's own checks, so a skin that could not be read back ends
        // here as a CFileError like a failed write.
        pSkin->Serialize(file.GetWriter());
    }
    catch (const CFileError& error)
    {
        ShowMessage(error.what());
        // The failure is flagged before Close, so that Close ends a write known to be incomplete.
        file.SetFailed();
        file.Close();
        return false;
    }
    // A write can still fail while the file is being finished, so success is reported only after
    // Close.
    if (!file.Close())
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    return true;
}

bool CSkinManager::ReadSkinFile(CSkin* pSkin, const std::string& strPath, std::string* pError)
{
    CSafeArchiveFile file;
    // Silent: a missing record just means no skin, and an import's caller reports its own text.
    if (!file.OpenForReading(strPath))
    {
        if (pError)
        {
            *pError = file.GetErrorText();
        }
        return false;
    }
    try
    {
        // This replaces the skin's content even when it fails halfway, so a skin that must survive
        // a bad file should not be passed in.
        pSkin->Serialize(file.GetReader());
    }
    catch (const CFileError& error)
    {
        if (pError)
        {
            *pError = error.what();
        }
        else
        {
            ShowMessage(error.what());
        }
        return false;
    }
    return true;
}

bool CSkinManager::LoadList()
{
    std::lock_guard lock(m_lock);
    // The path is empty when Init could not set up the folder.
    if (m_strListFile.empty())
    {
        return false;
    }
    m_mapSkinName.clear();
    m_mapSkinKind.clear();
    m_nMainSkinID = 0;
    m_nRemindSkinID = 0;
    m_bRandomSkin = false;
    m_bListModified = false;

    CSafeArchiveFile file;
    if (!file.OpenForReading(m_strListFile))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    // Names and kinds are collected apart from the members, because an error can come between the
    // two tables. If the list breaks off after names 1, 2, 3 and kinds 1, 2, skins 1 and 2 are
    // kept and 3 is dropped.
    std::map<int, std::string> mapName;
    std::map<int, int> mapKind;
    bool bRead = true;
    try
    {
        CArchiveReader& ar = file.GetReader();
        m_nMainSkinID = ar.ReadInt32();
        m_nRemindSkinID = ar.ReadInt32();
        m_bRandomSkin = ar.ReadBool();
        for (std::size_t n = ar.ReadCount(); n > 0; --n)
        {
            const int nID = ar.ReadInt32();
            mapName[nID] = ar.ReadString();
        }
        for (std::size_t n = ar.ReadCount(); n > 0; --n)
        {
            const int nID = ar.ReadInt32();
            mapKind[nID] = ar.ReadInt32();
        }
    }
    catch (const CFileError& error)
    {
        ShowMessage(error.what());
        bRead = false;
    }
    // What a damaged list still holds is kept; a skin needs both its name and its kind.
    for (const auto& [nID, strName] : mapName)
    {
        auto itKind = mapKind.find(nID);
        // Id 0 means "no skin" throughout the library, so only positive ids are accepted. The
        // current ids are not checked here; ChooseSkin replaces one that no longer fits.
        if (nID > 0 && itKind != mapKind.end())
        {
            m_mapSkinName[nID] = strName;
            m_mapSkinKind[nID] = itKind->second;
        }
    }
    return bRead;
}

// Writes the fields in the order LoadList reads them. The modified flag is cleared only after
// Close succeeds, so a failed save leaves pending changes marked.
bool CSkinManager::SaveList()
{
    std::lock_guard lock(m_lock);
    if (!IsReady())
    {
        return false;
    }
    CSafeArchiveFile file;
    if (!file.OpenForWriting(m_strListFile))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    try
    {
        CArchiveWriter& ar = file.GetWriter();
        ar.WriteInt32(m_nMainSkinID);
        ar.WriteInt32(m_nRemindSkinID);
        ar.WriteBool(m_bRandomSkin);
        ar.WriteCount(m_mapSkinName.size());
        for (const auto& [nID, strName] : m_mapSkinName)
        {
            ar.WriteInt32(nID);
            ar.WriteString(strName);
        }
        ar.WriteCount(m_mapSkinKind.size());
        for (const auto& [nID, nKind] : m_mapSkinKind)
        {
            ar.WriteInt32(nID);
            ar.WriteInt32(nKind);
        }
    }
    catch (const CFileError& error)
    {
        ShowMessage(error.what());
        file.SetFailed();
        file.Close();
        return false;
    }
    if (!file.Close())
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    m_bListModified = false;
    return true;
}

// ---- queries --------------------------------------------------------------------------------

int CSkinManager::GetSkinNames(std::vector<std::string>& arrNames) const
{
    // Names are appended to what the array already holds, unlike GetSkinIDs, which clears its
    // array. The result counts the library's names alone: 2 old entries and 3 skins leave 5
    // entries and return 3.
    std::lock_guard lock(m_lock);
    for (const auto& [nID, strName] : m_mapSkinName)
    {
        arrNames.push_back(strName);
    }
    return static_cast<int>(m_mapSkinName.size());
}

void CSkinManager::GetSkinIDs(std::vector<int>& arrIDs, int nKind) const
{
    std::lock_guard lock(m_lock);
    arrIDs.clear();
    for (const auto& [nID, nSkinKind] : m_mapSkinKind)
    {
        if (nSkinKind == nKind && m_mapSkinName.count(nID) != 0)
        {
            arrIDs.push_back(nID);
        }
    }
}

std::string CSkinManager::GetSkinName(int nID) const
{
    std::lock_guard lock(m_lock);
    auto it = m_mapSkinName.find(nID);
    return it == m_mapSkinName.end() ? std::string() : it->second;
}

int CSkinManager::GetSkinKind(int nID) const
{
    std::lock_guard lock(m_lock);
    auto it = m_mapSkinKind.find(nID);
    return it == m_mapSkinKind.end() ? 0 : it->second;
}

bool CSkinManager::IsModified() const
{
    std::lock_guard lock(m_lock);
    if (m_bListModified)
    {
        return true;
    }
    // Only loaded skins can hold unsaved changes, so the others need not be read.
    for (const auto& [nID, pSkin] : m_mapLoaded)
    {
        if (pSkin->IsModified())
        {
            return true;
        }
    }
    return false;
}

bool CSkinManager::GetRandomSkin() const
{
    std::lock_guard lock(m_lock);
    return m_bRandomSkin;
}

int CSkinManager::GetMainSkinID() const
{
    std::lock_guard lock(m_lock);
    return m_nMainSkinID;
}

int CSkinManager::GetRemindSkinID() const
{
    std::lock_guard lock(m_lock);
    return m_nRemindSkinID;
}

// Finds the lowest unused id, filling gaps: with 1, 2 and 4 taken it gives 3. Nothing is reserved,
// so the caller must keep m_lock until the skin is listed.
int CSkinManager::NextFreeID() const
{
    std::lock_guard lock(m_lock);
    int nID = 1;
    while (m_mapSkinName.count(nID) != 0)
    {
        ++nID;
    }
    return nID;
}

// ---- skins ----------------------------------------------------------------------------------

CSkin* CSkinManager::GetSkin(int nID)
{
    return LoadSkin(nID, nullptr);
}

// An id without a name is unknown and returns nullptr without touching pError. With pError given,
// a read failure is put there instead of being shown.
CSkin* CSkinManager::LoadSkin(int nID, std::string* pError)
{
    std::lock_guard lock(m_lock);
    auto itName = m_mapSkinName.find(nID);
    if (itName == m_mapSkinName.end())
    {
        return nullptr;
    }
    auto itLoaded = m_mapLoaded.find(nID);
    if (itLoaded != m_mapLoaded.end())
    {
        return itLoaded->second.get();
    }
    auto pSkin = std::make_unique<CSkin>(this);
    pSkin->m_nID = nID;
    // The list's name is only a start value; a successful read replaces it with the name in the
    // record.
    pSkin->m_strName = itName->second;
    if (!ReadSkinFile(pSkin.get(), GetSkinFolder(nID) + kSkinFileName, pError))
    {
        return nullptr;
    }
    CSkin* pResult = pSkin.get();
    // Only a skin that was read completely is stored, so a failed one is tried again on the next
    // call.
    m_mapLoaded[nID] = std::move(pSkin);
    return pResult;
}

bool CSkinManager::ReadSkin(CSkin* pSkin, const std::string& strFolder)
{
    std::lock_guard lock(m_lock);
    if (!pSkin)
    {
        return false;
    }
    const std::string strDir =
        WithTrailingSlash(strFolder.empty() ? GetSkinFolder(pSkin->m_nID) : strFolder);
    return ReadSkinFile(pSkin, strDir + kSkinFileName);
}

// Saves a skin only if its id is in the name table, so a new one has to be listed before its first
// save.
bool CSkinManager::SaveSkin(CSkin* pSkin)
{
    std::lock_guard lock(m_lock);
    if (!pSkin || !IsReady())
    {
        return false;
    }
    auto itName = m_mapSkinName.find(pSkin->m_nID);
    if (itName == m_mapSkinName.end())
    {
        return false;
    }
    const std::string strFolder = GetSkinFolder(pSkin->m_nID);
    if (GetPathKind(strFolder) != 1 && !CreateFolderTree(strFolder))
    {
        return false;
    }
    if (!WriteSkinFile(pSkin, strFolder + kSkinFileName))
    {
        return false;
    }
    pSkin->m_bModified = false;
    // The list holds its own copy of the name, so a renamed skin needs the list rewritten too.
    // Other pending list changes are saved along with it.
    if (itName->second != pSkin->m_strName || m_bListModified)
    {
        itName->second = pSkin->m_strName;
        SaveList();
    }
    return true;
}

bool CSkinManager::SaveAll()
{
    std::lock_guard lock(m_lock);
    bool bAll = true;
    // One failed save does not stop the rest. SaveSkin neither adds nor removes loaded skins, so
    // the loop's iterators stay valid.
    for (const auto& [nID, pSkin] : m_mapLoaded)
    {
        if (pSkin->IsModified() && !SaveSkin(pSkin.get()))
        {
            bAll = false;
        }
    }
    if (bAll && m_bListModified)
    {
        SaveList();
    }
    return bAll;
}

void CSkinManager::UnloadAll()
{
    std::lock_guard lock(m_lock);
    m_mapLoaded.clear();
}

// Drops the skin from memory only; its folder and the list file stay as they are. It takes no lock
// itself, so the caller must hold m_lock. Pointers to the skin dangle afterwards.
void CSkinManager::Forget(int nID)
{
    m_mapSkinName.erase(nID);
    m_mapSkinKind.erase(nID);
    m_mapLoaded.erase(nID);
}

CSkin* CSkinManager::AddNewSkin(std::unique_ptr<CSkin> pSkin)
{
    pSkin->m_nID = NextFreeID();
    pSkin->m_bModified = true;
    const int nID = pSkin->m_nID;
    const int nKind = pSkin->m_nKind;
    // The plain pointer is taken before the move below, which leaves pSkin empty.
    CSkin* pResult = pSkin.get();
    // The skin is listed before it is saved because SaveSkin refuses an id without a name. If the
    // save fails, Forget takes the entries out again.
    m_mapSkinName[nID] = pSkin->m_strName;
    m_mapSkinKind[nID] = nKind;
    m_mapLoaded[nID] = std::move(pSkin);
    // A skin that is not in its folder would be listed but could never load again.
    if (!SaveSkin(pResult))
    {
        Forget(nID);
        return nullptr;
    }
    // A new main skin becomes current unless the choice is random; a new remind skin leaves the
    // current ids alone.
    if (!m_bRandomSkin && nKind == kSkinKindMain)
    {
        m_nMainSkinID = nID;
    }
    // SaveSkin sees no changed name here, since the table was just filled from the skin, so the
    // new id and kind need a save of their own.
    SaveList();
    return pResult;
}

CSkin* CSkinManager::CreateSkin(const std::string& strName, int nKind, int nTemplateID)
{
    std::lock_guard lock(m_lock);
    auto pSkin = std::make_unique<CSkin>(this);
    // Template 0 stands for the current skin of the kind. Asking ChooseSkin for it can itself
    // change the current id and save the list.
    const int nSource = nTemplateID != 0 ? nTemplateID : ChooseSkin(nKind);
    if (nSource != 0)
    {
        pSkin->m_nID = nSource;
        // The copy comes from the source's file, not from its loaded skin, so unsaved changes to
        // the source are not carried over.
        bool bCopied = ReadSkin(pSkin.get());
        // A template of the other kind is not used; the current skin of the wanted kind is read
        // over it instead.
        if (bCopied && nTemplateID != 0 && pSkin->m_nKind != nKind)
        {
            const int nCurrent = ChooseSkin(nKind);
            bCopied = nCurrent != 0 && ReadSkin(pSkin.get(), GetSkinFolder(nCurrent));
        }
        // A copy that could not be read (or has no skin of the kind to come from) starts empty.
        if (!bCopied)
        {
            pSkin->Clear();
            pSkin->m_nDirection = kSkinDirectionHorizontal;
            pSkin->m_nSpeed = 0;
            pSkin->m_nElapse = 0;
            pSkin->m_bReciprocate = false;
        }
    }
    // Name and kind are set after the copy, because reading a record overwrites both. AddNewSkin
    // then replaces the source's id.
    pSkin->m_strName = strName;
    pSkin->m_nKind = nKind;
    return AddNewSkin(std::move(pSkin));
}

bool CSkinManager::DeleteSkin(int nID)
{
    std::lock_guard lock(m_lock);
    // The kind must be fetched before the entries go, since it decides which current id is chosen
    // anew. The entries must go before ChooseSkin runs, or it could pick the deleted skin.
    auto itKind = m_mapSkinKind.find(nID);
    const int nKind = itKind == m_mapSkinKind.end() ? 0 : itKind->second;
    m_mapSkinName.erase(nID);
    m_mapSkinKind.erase(nID);
    if (GetPathKind(GetSkinFolder(nID)) != -1)
    {
        DeleteFolderTree(GetSkinFolder(nID));
    }
    m_mapLoaded.erase(nID);
    if (nKind == kSkinKindMain)
    {
        // With no skin of the kind left, ChooseSkin returns 0 but leaves the member unchanged, so
        // the assignment is what clears the deleted id.
        m_nMainSkinID = ChooseSkin(kSkinKindMain);
    }
    else
    {
        m_nRemindSkinID = ChooseSkin(kSkinKindRemind);
    }
    SaveList();
    return true;
}

CSkin* CSkinManager::ImportSkin(const std::string& strPath)
{
    std::lock_guard lock(m_lock);
    auto pSkin = std::make_unique<CSkin>(this);
    // Name and kind come from the imported record; the id is assigned by AddNewSkin, so an import
    // never replaces a listed skin.
    if (!ReadSkinFile(pSkin.get(), strPath))
    {
        return nullptr;
    }
    return AddNewSkin(std::move(pSkin));
}

bool CSkinManager::ExportSkin(int nID, const std::string& strPath)
{
    std::lock_guard lock(m_lock);
    CSkin* pSkin = GetSkin(nID);
    if (!pSkin)
    {
        return false;
    }
    // The flag is put back as it was, because an export does not save the skin's own file and must
    // not change whether it counts as unsaved.
    const bool bModified = pSkin->m_bModified;
    const bool bWritten = WriteSkinFile(pSkin, strPath);
    pSkin->m_bModified = bModified;
    return bWritten;
}

// ---- choice ---------------------------------------------------------------------------------

int CSkinManager::ChooseSkin(int nKind)
{
    std::lock_guard lock(m_lock);
    if (nKind != kSkinKindMain && nKind != kSkinKindRemind)
    {
        return 0;
    }
    // A reference, so that assigning to nCurrent below updates the current id of the right kind.
    int& nCurrent = nKind == kSkinKindRemind ? m_nRemindSkinID : m_nMainSkinID;
    std::vector<int> arrIDs;
    GetSkinIDs(arrIDs, nKind);

    // The main skin stays fixed while random choice is off. If the current id is no longer a
    // listed main skin, the lowest listed id takes over and is saved.
    if (nKind == kSkinKindMain && !m_bRandomSkin)
    {
        if (GetSkinKind(nCurrent) == kSkinKindMain && m_mapSkinName.count(nCurrent) != 0)
        {
            return nCurrent;
        }
        if (arrIDs.empty())
        {
            return 0;
        }
        if (nCurrent != arrIDs.front())
        {
            nCurrent = arrIDs.front();
            SaveList();
        }
        return nCurrent;
    }

    if (arrIDs.empty())
    {
        return 0;
    }
    // The remaining cases are picked at random: the main skin in random mode and the remind skin
    // in either mode. The current skin's index is passed as the one to exclude, or -1 if it is not
    // in the list. For ids 2, 5, 9 with 5 current, the call is RandomPick(2, 1), and index 0 or 2
    // would give skin 2 or 9.
    int nExcluded = -1;
    for (std::size_t i = 0; i < arrIDs.size(); ++i)
    {
        if (arrIDs[i] == nCurrent)
        {
            nExcluded = static_cast<int>(i);
        }
    }
    const int nPick = RandomPick(static_cast<int>(arrIDs.size()) - 1, nExcluded);
    const int nID = arrIDs[static_cast<std::size_t>(nPick)];
    if (nID != nCurrent)
    {
        nCurrent = nID;
        SaveList();
    }
    return nID;
}

CSkin* CSkinManager::GetCurrentSkin(int nKind)
{
    std::lock_guard lock(m_lock);
    // Each call chooses again, so with a random choice two calls in a row can return different
    // skins.
    const int nID = ChooseSkin(nKind);
    return nID == 0 ? nullptr : GetSkin(nID);
}

void CSkinManager::SetCurrentMainSkin(CSkin* pSkin)
{
    std::lock_guard lock(m_lock);
    if (!pSkin)
    {
        return;
    }
    // The kind is not checked here; with random choice off, ChooseSkin replaces a current id that
    // is not a main skin.
    m_nMainSkinID = pSkin->m_nID;
    SaveList();
}

void CSkinManager::SetRandomSkin(bool bRandom)
{
    std::lock_guard lock(m_lock);
    // The current main id is kept, so switching random choice off stays with the skin picked last.
    m_bRandomSkin = bRandom;
    SaveList();
}

CSkin* CSkinManager::GetReadableCurrentSkin(int nKind, std::string& strProblem)
{
    std::lock_guard lock(m_lock);
    strProblem.clear();
    const int nChosen = ChooseSkin(nKind);
    if (nChosen == 0)
    {
        return nullptr;
    }
    std::string strError;
    if (CSkin* pSkin = LoadSkin(nChosen, &strError))
    {
        return pSkin;
    }
    // The text is built before the loop, because the attempts below can overwrite strError. It
    // stays set even if another skin is found.
    strProblem = "Can not load the skin \"" + GetSkinName(nChosen) + "\": " + strError;
    std::vector<int> arrIDs;
    GetSkinIDs(arrIDs, nKind);
    for (const int nID : arrIDs)
    {
        CSkin* pSkin = nID == nChosen ? nullptr : LoadSkin(nID, &strError);
        if (pSkin == nullptr)
        {
            continue;
        }
        // The replacement is made current and saved, so that later calls do not start from the
        // unreadable skin when the choice is fixed.
        int& nCurrent = nKind == kSkinKindRemind ? m_nRemindSkinID : m_nMainSkinID;
        if (nCurrent != nID)
        {
            nCurrent = nID;
            SaveList();
        }
        return pSkin;
    }
    return nullptr;
}

CSkin* CSkinManager::CreateEmptySkin(const std::string& strName, int nKind)
{
    std::lock_guard lock(m_lock);
    // ChooseSkin is not asked, so no existing skin is read and no current id moves before the new
    // skin is added.
    auto pSkin = std::make_unique<CSkin>(this);
    pSkin->m_strName = strName;
    pSkin->m_nKind = nKind;
    return AddNewSkin(std::move(pSkin));
}
