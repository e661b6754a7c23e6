#pragma once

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
};

// Runs the shut-down routine on the given service: either the system goes down or one
// message box tells why not. The program goes on in the second case.
void RunShutdown(IShutdownService& service);

// The service ShutdownComputer uses: the real one, unless tests installed their own.
// Returns the previous override; nullptr restores the real service.
IShutdownService* SetShutdownServiceOverride(IShutdownService* service);

// Shuts the computer down (Brevio's "shut down after the alarm" and "shut down later").
void ShutdownComputer();

// The real service: logind's PowerOff over the system bus, then `systemctl poweroff` found
// on PATH. It refuses every step while BREVIO_TESTING is set or the program runs without a
// real screen (Qt's offscreen or minimal platform), so a test can never reach it.
class CSystemShutdownService : public IShutdownService
{
public:
    bool OpenSession() override;
    bool HasPowerOffRight() override;
    bool RequestPowerOff() override;
    bool RequestPowerOffDirectly() override;

    static bool IsRefused();
};
