#include "app/clock_app.h"

#include "core/config_file.h"
#include "core/program_folder.h"
#include "platform/autostart.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <cstdio>

namespace
{
const char kStayOption[] = "--stay";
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
CClockApp::~CClockApp() = default;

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
    // anything: settings and reminders are read only after this point.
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
                     [this] { Report("show requested"); });

    int nAutoRun = 1;
    GetConfig().GetInt("autoRun", nAutoRun);
    const bool bAutostart = nAutoRun != 0;
    const bool bAutostartDone = SetAutostart(bAutostart, "", "", "MINISIZE", "brevio", "");

    Report(std::string("first instance") +
           (bListening ? "" : " (single-instance lock unavailable)") + "; program folder " +
           strFolder + "; autostart " + (bAutostart ? "on" : "off") +
           (bAutostartDone ? "" : " (failed)") + "; MINISIZE " + (m_bMinisize ? "yes" : "no"));
    return true;
}

int CClockApp::Run()
{
    // Until the clock window exists there is nothing to run, unless a test wants the first
    // instance kept alive for a second start.
    if (!m_commandLine.bStay)
        return 0;
    return QApplication::exec();
}

int CClockApp::ExitInstance()
{
    m_pInstance.reset();
    return m_nExitCode;
}
