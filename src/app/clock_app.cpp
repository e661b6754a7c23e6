#include "app/clock_app.h"

#include "clock/main_window.h"
#include "core/config_file.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/task_manager.h"
#include "platform/autostart.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "skins/skin_manager.h"

#include <QApplication>
#include <cstdio>

namespace
{
const char kStayOption[] = "--stay";

// What the skin editor does when it opens: every kind gets a skin when it has none.
void MakeMissingSkins(CSkinManager& library)
{
    for (const int nKind : {kSkinKindMain, kSkinKindRemind})
    {
        std::vector<int> ids;
        library.GetSkinIDs(ids, nKind);
        if (ids.empty() && library.CreateSkin("New skin", nKind, 0) == nullptr)
            ShowMessage("Can not add a new skin!Maybe your harddisk does not have enough free "
                        "space!");
    }
}
} // namespace

CCommandLine ParseCommandLine(const QStringList& args)
{
    CCommandLine commandLine;
    QStringList words;
    for (qsizetype i = 1; i < args.size(); ++i)
    {
        if (args[i] == QLatin1String(kStayOption))
            commandLine.bStay = true;
        else
            words.append(args[i]);
    }
    commandLine.strText = words.join(QLatin1Char(' ')).toStdString();
    return commandLine;
}

bool IsMinisizeCommandLine(const std::string& text)
{
    return text == "MINISIZE";
}

CClockApp::CClockApp() = default;

CClockApp::~CClockApp()
{
    // The clock window goes before the skins and reminders it refers to.
    m_pMainWindow.reset();
}

void CClockApp::Report(const std::string& text) const
{
    std::printf("brevio: %s\n", text.c_str());
    std::fflush(stdout);
}

bool CClockApp::InitInstance(const QStringList& args)
{
    QApplication::setQuitOnLastWindowClosed(false);
    InstallMessageBoxSink();
    m_commandLine = ParseCommandLine(args);
    m_bMinisize = IsMinisizeCommandLine(m_commandLine.strText);

    // Nothing works without the program folder; GetProgramFolder has shown why already.
    std::string strFolder;
    try
    {
        strFolder = GetProgramFolder();
    }
    catch (const ProgramFolderError&)
    {
        m_nExitCode = 1;
        return false;
    }

    // A later start asks the running one to show its clock and ends before it could write
    // anything: settings, skins and reminders are read only after this point.
    m_pInstance = std::make_unique<CSingleInstance>();
    const CSingleInstance::Lock lock = m_pInstance->Acquire();
    if (lock == CSingleInstance::Lock::Taken)
    {
        Report(m_pInstance->RequestShow()
                   ? "another instance is running; it was asked to show its clock"
                   : "another instance is starting; ending quietly");
        m_pInstance.reset();
        return false;
    }
    // Without a usable runtime folder the rule cannot be kept; the user still gets a clock.
    const bool bListening = lock == CSingleInstance::Lock::Acquired && m_pInstance->Listen();
    QObject::connect(m_pInstance.get(), &CSingleInstance::showRequested,
                     [this] { OnShowRequested(); });

    int nAutoRun = 1;
    GetConfig().GetInt("autoRun", nAutoRun);
    const bool bAutostart = nAutoRun != 0;
    const bool bAutostartDone = SetAutostart(bAutostart, "", "", "MINISIZE", "brevio", "");

    CSkinManager& library = GetSkinManager();
    if (!library.IsReady())
    {
        ShowMessage(library.GetInitError());
        m_nExitCode = 1;
        return false;
    }
    // Every reminder is loaded before the clock window's first tick.
    GetTaskManager();

    // One damaged skin must not keep the clock from starting: it is named once, and another
    // skin (or a fresh one) is used. Its files stay, so that it can still be mended or deleted.
    std::string strProblem;
    CSkin* pSkin = library.GetReadableCurrentSkin(kSkinKindMain, strProblem);
    const bool bDamaged = !strProblem.empty();
    const bool bOther = pSkin != nullptr;
    if (pSkin == nullptr)
    {
        MakeMissingSkins(library);
        // Main skins that all fail to read count as none: a fresh one is made beside them.
        pSkin = bDamaged ? library.CreateEmptySkin("New skin", kSkinKindMain)
                         : library.GetCurrentSkin(kSkinKindMain);
        if (pSkin == nullptr && bDamaged)
            ShowMessage("Can not add a new skin!Maybe your harddisk does not have enough free "
                        "space!");
    }
    if (bDamaged)
        ShowMessage(strProblem + (pSkin == nullptr ? ""
                                  : bOther         ? " Another skin is used instead."
                                                   : " A new skin is used instead."));

    m_pMainWindow = std::make_unique<CMainWindow>();
    if (pSkin == nullptr || !m_pMainWindow->ApplySkin(pSkin))
    {
        ShowMessage("Can not load the clock's skin!");
        m_pMainWindow.reset();
        m_nExitCode = 1;
        return false;
    }
    m_pMainWindow->SetExitHandler([] { QCoreApplication::exit(0); });
    // Hidden from the start with MINISIZE: shown and hidden at once, the window could still be
    // mapped by a window manager that handles the map request after the unmap. Without a tray
    // yet it shows until one comes up.
    m_pMainWindow->CenterWindow();
    if (m_bMinisize)
        m_pMainWindow->HideClockWhenTrayRuns();
    else
        m_pMainWindow->ShowWindowTree(kShowNA);
    GetSkinManager().UnloadAll();

    const char* const strTrayNote =
        m_pMainWindow->IsWaitingForTray() ? " (no system tray yet: shown until one runs)" : "";
    Report(std::string("first instance") +
           (bListening ? "" : " (single-instance lock unavailable)") + "; program folder " +
           strFolder + "; autostart " + (bAutostart ? "on" : "off") +
           (bAutostartDone ? "" : " (failed)") + "; MINISIZE " + (m_bMinisize ? "yes" : "no") +
           strTrayNote);
    return true;
}

void CClockApp::OnShowRequested()
{
    Report("show requested");
    if (!m_pMainWindow || !m_pMainWindow->IsWindow())
        return;
    m_pMainWindow->ShowClock();
    if (m_pMainWindow->isMinimized())
        m_pMainWindow->showNormal();
    m_pMainWindow->raise();
    m_pMainWindow->activateWindow();
}

int CClockApp::Run()
{
    return QApplication::exec();
}

int CClockApp::ExitInstance()
{
    m_pMainWindow.reset();
    m_pInstance.reset();
    return m_nExitCode;
}
