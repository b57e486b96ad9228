#pragma once
// Turns command files into actions on the video server: connects and logs
// in when the server or credentials change, subscribes when the request
// changes, moves a PTZ camera to a preset, and deletes each handled file.
#include <wx/string.h>

#include <cstdint>
#include <set>
#include <string>

#include "intake/secret.h"
#include "intake/video_command.h"
#include "platform/files.h"
#include "timing/clock.h"

class CommandHost;

class CommandProcessor {
public:
    // Looks for command files in the directory of the running executable.
    explicit CommandProcessor(const timing::Clock& clock = timing::SystemClock());
    CommandProcessor(std::string commandDirectory, const timing::Clock& clock);

    void SetHost(CommandHost* host) { m_host = host; }

    // True when 250 ms have passed since the last poll began, also across
    // the wrap of the 32-bit millisecond clock.
    bool IsPollDue() const;

    // Handles every waiting command file, in number order.
    void Poll();

    // Finds command file `next command number`, primary name first; on
    // success leaves its path in `path` and moves on to the next number,
    // otherwise starts again at 1. A number whose names hold no command file
    // but are taken (a folder, a FIFO, a file that could not be deleted) is
    // passed over, so that the numbers after it go on.
    bool FindNextCommandFile(std::string& path);

    int32_t CurrentMode() const { return m_currentMode; }
    // The search in force was refused: it will send no frames.
    bool SearchRefused() const;
    const std::string& CommandDirectory() const { return m_commandDirectory; }

private:

    void HandleCommandFile(const std::string& path);
    bool CredentialsChanged(const VideoCommand& command) const;
    bool Connect(const VideoCommand& command, const std::string& path);
    void Fail(const std::string& path, const wxString& text);
    // Status field 0 and the error box.
    void Report(const wxString& text);
    bool SubscriptionUnchanged(const VideoCommand& command) const;
    void Subscribe(const VideoCommand& command);
    void GoToPreset(const VideoCommand& command);
    void Delete(const std::string& path);
    bool IsUndeletable(const std::string& path) const;

    // Free: nothing there. PassedOver: no command file, or one already
    // handled that could not be deleted.
    enum class NameUse { Free, CommandFile, PassedOver };
    NameUse UseOf(const std::string& path) const;

    // The clock's milliseconds as the 32-bit count the poll interval is kept in.
    uint32_t Milliseconds() const { return static_cast<uint32_t>(m_clock.SteadyMs()); }

    const timing::Clock& m_clock;
    uint32_t m_lastPollTime;
    CommandHost* m_host = nullptr;
    std::string m_currentServer;
    std::string m_currentUser;
    SecretDigest m_currentPassword;
    int32_t m_currentMode = kModeNone;
    int32_t m_lastPreset = -1;
    int32_t m_searchStart = 0;
    int32_t m_searchEnd = 0;
    int32_t m_nextCommandNumber = 1;
    std::string m_commandDirectory;
    // Files that could not be deleted: handled once, then passed over.
    std::set<platform::FileIdentity> m_undeletable;
};
