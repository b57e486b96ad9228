/*
 * Turns numbered command files in one directory into actions on the video library, and deletes
 * each one it handles. The host calls IsPollDue and then Poll, and must call SetHost before any
 * file leads to Connect, Subscribe or Report, since m_host is used unchecked. Poll walks the
 * numbers through FindNextCommandFile, and HandleCommandFile runs each file's steps in order:
 * read, reconnect if the server, user or password digest changed, resubscribe if the request
 * changed, then go to a preset. The handle, camera table, frame count and search total live in the
 * process-wide Connection(), which the server-event callbacks also update. Files that cannot be
 * deleted are remembered by identity and passed over afterwards.
 */
#include "intake/command_processor.h"

#include <wx/intl.h>

#include <filesystem>
#include <vector>

#include "clientlib/qsapi.h"
#include "intake/command_file.h"
#include "intake/command_host.h"
#include "intake/connection_state.h"
#include "intake/server_events.h"
#include "platform/executable.h"
#include "platform/files.h"

namespace {

// Also the 250 ms that the header promises for IsPollDue.
constexpr uint32_t kPollIntervalMs = 250;

std::string ExecutableDirectory() {
    return std::filesystem::path(platform::ExecutablePath()).parent_path().string();
}

// Command-file text for the window: UTF-8 where it is, else byte by byte.
wxString Shown(const char* text) {
    // FromUTF8 returns an empty string for bytes that are not valid UTF-8. A non-empty input with
    // an empty result therefore falls back to Latin-1, one character per byte, so a lone byte 0xE9
    // shows as "é" instead of nothing.
    const wxString utf8 = wxString::FromUTF8(text);
    return utf8.empty() && *text ? wxString(text, wxConvISO8859_1) : utf8;
}

// Why a search came back refused, as far as the command tells; the rest is
// the server's rule.
wxString SearchFailureText(const VideoCommand& command) {
    // The first matching check wins. A command with a valid start and an unreadable end says "the
    // end is not a date and time", even if its camera list is also empty.
    wxString reason;
    if (command.start == kUnreadableTime)
        reason = _("the start is not a date and time");
    else if (command.end == kUnreadableTime)
        reason = _("the end is not a date and time");
    else if (command.end < command.start)
        reason = _("the end is before the start");
    else if (command.cameras.empty())
        reason = _("no camera was named");
    else
        reason = _("the server refused the period or the cameras");
    return wxString::Format(_("Search failed at %s: %s"), Shown(command.server), reason);
}

}  // namespace

CommandProcessor::CommandProcessor(const timing::Clock& clock)
    : CommandProcessor(ExecutableDirectory(), clock) {}

// Connection() outlives any processor, so the table and counters are reset here. The password
// digest starts as that of the empty string, so a first file with empty server, user and password
// counts as unchanged and does not connect. m_lastPollTime starts at now, so the first poll is due
// 250 ms after construction.
CommandProcessor::CommandProcessor(std::string commandDirectory, const timing::Clock& clock)
    : m_clock(clock),
      m_lastPollTime(Milliseconds()),
      m_currentPassword(DigestOf("")),
      m_commandDirectory(std::move(commandDirectory)) {
    Connection().cameraTable.clear();
    Connection().frameCount = 0;
    Connection().searchTotal = 0;
}

bool CommandProcessor::IsPollDue() const {
    // The unsigned subtraction survives the 32-bit wrap. With last 4294967200 and now 50, the
    // difference is 146, so the poll is not yet due.
    return static_cast<uint32_t>(Milliseconds() - m_lastPollTime) >= kPollIntervalMs;
}

void CommandProcessor::Poll() {
    // Taken before the files are handled, so time spent in them, modal error boxes included,
    // counts toward the next interval.
    m_lastPollTime = Milliseconds();
    std::string path;
    while (FindNextCommandFile(path)) HandleCommandFile(path);
}

bool CommandProcessor::FindNextCommandFile(std::string& path) {
    // A number whose names are both Free ends the scan and resets to 1. A number with a command
    // file under either name is returned, the primary name preferred. Any other number is passed
    // over. For example, with quell1.txt undeletable, quell2.txt present and 3 free, the first
    // call returns file 2 and the next call stops at 3.
    for (;; ++m_nextCommandNumber) {
        const std::string primary = PrimaryCommandPath(m_commandDirectory, m_nextCommandNumber);
        const std::string fallback = FallbackCommandPath(m_commandDirectory, m_nextCommandNumber);
        const NameUse primaryUse = UseOf(primary), fallbackUse = UseOf(fallback);
        if (primaryUse == NameUse::CommandFile || fallbackUse == NameUse::CommandFile) {
            path = primaryUse == NameUse::CommandFile ? primary : fallback;
            ++m_nextCommandNumber;
            return true;
        }
        if (primaryUse == NameUse::Free && fallbackUse == NameUse::Free) {
            m_nextCommandNumber = 1;
            return false;
        }
    }
}

// Looks without opening: opening a FIFO would wait for a writer, and an
// unreadable file still holds its number.
CommandProcessor::NameUse CommandProcessor::UseOf(const std::string& path) const {
    // A regular file is a command file unless an earlier Delete failed on that same file. Folders,
    // FIFOs and other kinds hold their number without being opened.
    switch (platform::KindOf(path)) {
        case platform::FileKind::Missing:
            return NameUse::Free;
        case platform::FileKind::Regular:
            return IsUndeletable(path) ? NameUse::PassedOver : NameUse::CommandFile;
        case platform::FileKind::Other:
            break;
    }
    return NameUse::PassedOver;
}

void CommandProcessor::HandleCommandFile(const std::string& path) {
    VideoCommand command;
    // A file that cannot be read is still deleted. If that fails too, its identity is recorded, so
    // the scan passes over it instead of finding it again.
    if (!ReadCommandFile(path, command)) {
        Delete(path);
        return;
    }
    const bool reconnect = CredentialsChanged(command);
    // Connect has already deleted the file on failure. Clear only wipes the password copy held in
    // the command.
    if (reconnect && !Connect(command, path)) {
        command.Clear();
        return;
    }
    // A new handle starts with no video: the library does not carry the
    // earlier handle's subscription over.
    wxString searchFailure;
    // A reconnect always resubscribes, even for an identical request, because the new handle
    // starts with no video.
    if (reconnect || !SubscriptionUnchanged(command)) {
        Subscribe(command);
        if (SearchRefused()) searchFailure = SearchFailureText(command);
    }
    GoToPreset(command);
    command.Clear();
    Delete(path);
    // Reported after Delete, for the same reason Fail deletes first: polls that run while the box
    // is open must not find the file again.
    if (!searchFailure.empty()) Report(searchFailure);
}

bool CommandProcessor::SearchRefused() const {
    // Live mode is never counted as refused. A negative total from the last search call means
    // refusal, and the constructor's 0 means no refusal yet.
    return m_currentMode != kModeLive && Connection().searchTotal < 0;
}

bool CommandProcessor::CredentialsChanged(const VideoCommand& command) const {
    // The password is compared only through its digest, so the plain text need not be kept between
    // files.
    return m_currentServer != command.server || m_currentUser != command.user ||
           m_currentPassword != DigestOf(command.password);
}

bool CommandProcessor::Connect(const VideoCommand& command, const std::string& path) {
    ConnectionState& state = Connection();
    m_host->ShowStatus(wxString::Format(_("Connecting to %s..."), Shown(command.server)));
    // The previous handle is closed first. Because of that, a failed attempt leaves no connection
    // at all rather than the old one.
    QSAPI_Close(state.serverHandle);
    state.videoWindow = nullptr;  // closing the handle freed its window; a failed attempt makes none
    state.serverHandle = QSAPI_Init();
    // Clearing the server makes the next file reconnect even if it names the same credentials.
    if (state.serverHandle == 0) {
        m_currentServer.clear();
        Delete(path);
        return false;
    }
    QSAPI_SetCallback(state.serverHandle, OnServerEvent);
    if (QSAPI_Open(state.serverHandle, command.server, QSAPI_DEFAULT_PORT) != 0) {
        m_currentServer.clear();
        Fail(path, wxString::Format(_("Failed to open socket for %s"), Shown(command.server)));
        return false;
    }
    if (QSAPI_Login(state.serverHandle, command.user, command.password) != 0) {
        // Clearing only the user is enough to make CredentialsChanged true for the next file.
        m_currentUser.clear();
        Fail(path, wxString::Format(_("Login failed for quellScope Server at %s"),
                                    Shown(command.server)));
        return false;
    }
    // The credentials are recorded only after a successful login, so any failure above leads to a
    // new attempt on the next file.
    m_currentServer = command.server;
    m_currentUser = command.user;
    m_currentPassword = DigestOf(command.password);
    state.videoWindow =
        QSAPI_CreateWindow(state.serverHandle, m_host->VideoParent(), QSAPI_POLL_REQUEST_MESSAGE);
    return true;
}

// The file goes before the box: polls that run while it is open must not
// find it again.
void CommandProcessor::Fail(const std::string& path, const wxString& text) {
    Delete(path);
    Report(text);
}

void CommandProcessor::Report(const wxString& text) {
    m_host->ShowStatus(text);
    m_host->ShowError(text);
}

// Compares against the camera table rather than the last command, in order. Cameras 1,2 against a
// table of 2,1 count as changed. The period is compared only in search mode.
bool CommandProcessor::SubscriptionUnchanged(const VideoCommand& command) const {
    const auto& table = Connection().cameraTable;
    if (command.mode != m_currentMode || command.cameras.size() != table.size()) return false;
    if (command.mode == kModeSearch && (command.start != m_searchStart || command.end != m_searchEnd))
        return false;
    for (size_t i = 0; i < table.size(); ++i)
        if (command.cameras[i] != table[i].cameraNumber) return false;
    return true;
}

void CommandProcessor::Subscribe(const VideoCommand& command) {
    ConnectionState& state = Connection();
    wxString status = _("Subscribing to cameras");
    // Any mode other than kModeLive takes the search branch below, and the mode is recorded
    // whatever its value.
    m_currentMode = command.mode;
    if (command.mode == kModeSearch) {
        m_searchStart = command.start;
        m_searchEnd = command.end;
    }
    state.cameraTable.clear();
    std::vector<int> ids;
    for (int32_t number : command.cameras) {
        CameraEntry entry;
        entry.cameraNumber = number;
        entry.cameraId = QSAPI_GetCameraId(state.serverHandle, number);
        char name[QSAPI_CAMERA_NAME_SIZE] = {};
        QSAPI_GetCameraName(state.serverHandle, entry.cameraId, name, sizeof name);
        name[sizeof name - 1] = '\0';  // a library that fills the buffer must not make us read past it
        entry.name = Shown(name);
        entry.ptz = QSAPI_IsPTZEnabled(state.serverHandle, entry.cameraId) != 0;
        state.cameraTable.push_back(entry);
        ids.push_back(entry.cameraId);
        status += wxString::Format(" %d", number);
    }
    // The empty request stops the earlier stream before the new one starts, and the frame count
    // restarts with it.
    QSAPI_StreamMultiCamera(state.serverHandle, nullptr, 0);
    state.frameCount = 0;
    if (command.mode == kModeLive) {
        m_host->ShowStatus(status + _(" for Live..."));
        QSAPI_SetPlaySpeed(state.serverHandle, 100);
        QSAPI_StreamMultiCamera(state.serverHandle, ids.data(), static_cast<int>(ids.size()));
    } else {
        m_host->ShowStatus(status + _(" for Search..."));
        QSAPI_SetFrame(state.serverHandle, 0);
        QSAPI_SetPlaySpeed(state.serverHandle, 100);
        // Copied to locals because the library takes the period by address.
        const int32_t start = command.start, end = command.end;
        // SearchRefused reads this total after the call returns.
        state.searchTotal = QSAPI_SearchMultiCamera(state.serverHandle, ids.data(),
                                                    static_cast<int>(ids.size()), &start, &end);
    }
}

void CommandProcessor::GoToPreset(const VideoCommand& command) {
    // The file's preset line is one-based. "2" becomes index 1, while a blank or zero line becomes
    // -1 and skips this step. The same index as last time is also skipped, even when the first
    // camera differs.
    if (command.preset < 0 || command.preset == m_lastPreset || command.cameras.empty()) return;
    const QSAPI_HANDLE handle = Connection().serverHandle;
    const int id = QSAPI_GetCameraId(handle, command.cameras.front());
    if (QSAPI_IsPTZEnabled(handle, id) == 0) return;
    // An index beyond the camera's preset count is dropped without a message, and m_lastPreset
    // stays as it was.
    if (command.preset >= QSAPI_NumPTZPresets(handle, id)) return;
    QSAPI_PTZGotoPreset(handle, id, QSAPI_GetPTZPresetId(handle, id, command.preset));
    m_lastPreset = command.preset;
}

void CommandProcessor::Delete(const std::string& path) {
    // The identity is taken before removal, since a removed file has none to read.
    const auto identity = platform::IdentityOf(path);
    if (!platform::RemoveFile(path) && identity) m_undeletable.insert(*identity);
}

bool CommandProcessor::IsUndeletable(const std::string& path) const {
    // A path whose identity cannot be read never counts as undeletable.
    const auto identity = platform::IdentityOf(path);
    return identity && m_undeletable.count(*identity) != 0;
}
