#pragma once

#include <QStringList>
#include <memory>
#include <string>

class CMainWindow;
class CSingleInstance;

// The program's own reading of its command line: Qt has taken its arguments already.
struct CCommandLine
{
    // The whole argument text after the program name, the arguments joined by one blank.
    std::string strText;
    // "--stay": accepted from the time the program ended without a clock window; it always
    // stays now, and the word is not part of the text.
    bool bStay = false;
};

// args as QCoreApplication::arguments() gives them, program name first.
CCommandLine ParseCommandLine(const QStringList& args);

// Only the exact text "MINISIZE" starts the program with the clock hidden.
bool IsMinisizeCommandLine(const std::string& text);

// The application object: runs the start-up steps and owns what lives as long as the program.
class CClockApp
{
public:
    CClockApp();
    ~CClockApp();
    CClockApp(const CClockApp&) = delete;
    CClockApp& operator=(const CClockApp&) = delete;

    // True to run the program, false to end it at once (a later start, or no program folder).
    bool InitInstance(const QStringList& args);
    // The message loop, while there is something to run.
    int Run();
    int ExitInstance();

    // What start-up found; 0 when the end was a regular one (a later start).
    int GetExitCode() const { return m_nExitCode; }
    bool IsMinisize() const { return m_bMinisize; }
    CSingleInstance* GetSingleInstance() const { return m_pInstance.get(); }
    CMainWindow* GetMainWindow() const { return m_pMainWindow.get(); }

private:
    void Report(const std::string& text) const;
    // A later start asked for the clock: shown as the show command shows it, in front.
    void OnShowRequested();

    std::unique_ptr<CSingleInstance> m_pInstance;
    std::unique_ptr<CMainWindow> m_pMainWindow;
    CCommandLine m_commandLine;
    bool m_bMinisize = false;
    int m_nExitCode = 0;
};
