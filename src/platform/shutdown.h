#pragma once

#include <string>

// The steps of a forced power-off, one call each, so that the routine's order and messages
// can be checked with a recorder in place of the real system.
class IShutdownService
{
public:
    virtual ~IShutdownService() = default;
    // Reach the service that may power the machine off (the system bus).
    virtual bool OpenSession() = 0;
    // Whether this user may power off without being asked for a password.
    virtual bool HasPowerOffRight() = 0;
    // The power-off request through the session service; applications are not asked.
    virtual bool RequestPowerOff() = 0;
    // One more attempt, straight through the system's own command.
    virtual bool RequestPowerOffDirectly() = 0;
    // What the system said when it refused the steps so far, one line each; empty when it
    // gave no reason.
    virtual std::string GetRefusal() const { return {}; }
};

// Runs the shut-down routine on the given service: either the system goes down or one
// message box tells why not. The program goes on in the second case.
void RunShutdown(IShutdownService& service);

// The service ShutdownComputer uses: the real one, unless tests installed their own.
// Returns the previous override; nullptr restores the real service.
IShutdownService* SetShutdownServiceOverride(IShutdownService* service);

// Shuts the computer down (Brevio's "shut down after the alarm" and "shut down later").
void ShutdownComputer();

// The real service: logind's power-off over the system bus, then `systemctl poweroff` found
// on PATH, both of the kind that inhibitor locks do not hold where the system lets the caller
// pass them. It refuses every step while BREVIO_TESTING is set or the program runs without a
// real screen (Qt's offscreen or minimal platform), so a test can never reach it.
class CSystemShutdownService : public IShutdownService
{
public:
    bool OpenSession() override;
    bool HasPowerOffRight() override;
    bool RequestPowerOff() override;
    bool RequestPowerOffDirectly() override;
    std::string GetRefusal() const override { return m_strRefusal; }

    static bool IsRefused();

private:
    void AddRefusal(const std::string& strText);

    std::string m_strRefusal;
};

// What logind's answer to the power-off with flags means.
enum class LogindAnswer
{
    Accepted,
    // This logind does not know the method or the flag: the call without flags is the one.
    TooOld,
    Refused,
};
LogindAnswer ClassifyLogindAnswer(bool bReply, const std::string& strErrorName);

// Runs `program poweroff` with inhibitor locks ignored and waits for it. True when it exited
// with status 0; otherwise strReason gets its error output, or its status. No guard of its
// own: the real service passes "systemctl" only after its own checks, tests a stand-in.
bool RunPowerOffCommand(const std::string& strProgram, std::string& strReason);
