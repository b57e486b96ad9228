#include "intake/command_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>

#include "intake/secret.h"
#include "platform/files.h"

namespace {

constexpr int kLineBufferSize = 80;  // at most 79 characters a line, its end included
constexpr int kCommandLines = 11;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Reads like fgets on a file opened in text mode: CR LF counts as one LF, and
// a line longer than the buffer is returned in pieces. Returns false at the
// end of the file; a missing line reads as empty.
bool ReadLine(FILE* file, char (&line)[kLineBufferSize]) {
    int length = 0;
    while (length < kLineBufferSize - 1) {
        int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n') c = '\n';
            else if (next != EOF) std::ungetc(next, file);
        }
        line[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[length] = '\0';
    return length > 0;
}

// "%d": white space skipped, a sign and digits taken, the rest ignored. Values
// beyond 32 bits are held at the nearest limit instead of overflowing.
bool ReadNumber(const char* text, int32_t& value) {
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text) return false;
    value = static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n));
    return true;
}

// "%s": the first white-space-delimited word, or nothing.
void ReadWord(const char* text, char (&word)[kCommandFieldSize]) {
    word[0] = '\0';
    std::sscanf(text, "%79s", word);
}

void ReadCameras(const char* text, std::vector<int32_t>& cameras) {
    std::vector<std::string> pieces;
    Split(text, ",", pieces);
    for (const std::string& piece : pieces) {
        int32_t number = 0;
        if (ReadNumber(piece.c_str(), number)) cameras.push_back(number);
    }
}

}  // namespace

void VideoCommand::Clear() {
    WipeSecret(password, sizeof password);
    *this = VideoCommand{};
}

std::string PrimaryCommandPath(const std::string& directory, int32_t number) {
    return (std::filesystem::path(directory) / ("quell" + std::to_string(number) + ".txt"))
        .string();
}

std::string FallbackCommandPath(const std::string& directory, int32_t number) {
    return (std::filesystem::path(directory) / ("quel" + std::to_string(number) + ".txt")).string();
}

void Split(const std::string& text, const char* delimiters, std::vector<std::string>& out) {
    size_t pos = text.find_first_not_of(delimiters);
    while (pos != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, pos);
        out.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        pos = text.find_first_not_of(delimiters, end);
    }
}

int32_t ParseCommandTime(const char* date, const char* time) {
    char text[kCommandFieldSize];
    const int length = std::snprintf(text, sizeof text, "%s %s", date, time);
    if (length < 0 || length >= static_cast<int>(sizeof text)) return kUnreadableTime;
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%m/%d/%Y %H:%M:%S");
    if (in.fail()) return kUnreadableTime;
    tm.tm_isdst = -1;  // the C library decides whether daylight saving applies
    const time_t seconds = std::mktime(&tm);
    if (seconds < 0 || seconds > INT32_MAX) return kUnreadableTime;
    return static_cast<int32_t>(seconds);
}

bool ReadCommandFile(const std::string& path, VideoCommand& command) {
    File file(platform::OpenRegularFile(path), &std::fclose);
    if (!file) return false;
    command.Clear();

    char lines[kCommandLines][kLineBufferSize] = {};
    for (auto& line : lines)
        if (!ReadLine(file.get(), line)) break;

    ReadNumber(lines[0], command.mode);
    ReadWord(lines[1], command.server);
    ReadCameras(lines[2], command.cameras);
    int32_t flag = 0;
    command.ptz = ReadNumber(lines[3], flag) && flag != 0;
    int32_t preset = 0;
    ReadNumber(lines[4], preset);
    command.preset = preset == INT32_MIN ? -1 : preset - 1;

    char startDate[kCommandFieldSize], startTime[kCommandFieldSize];
    char endDate[kCommandFieldSize], endTime[kCommandFieldSize];
    ReadWord(lines[5], startDate);
    ReadWord(lines[6], startTime);
    ReadWord(lines[7], endDate);
    ReadWord(lines[8], endTime);
    command.start = ParseCommandTime(startDate, startTime);
    command.end = ParseCommandTime(endDate, endTime);

    ReadWord(lines[9], command.user);
    ReadWord(lines[10], command.password);
    WipeSecret(lines[10], sizeof lines[10]);
    return true;
}
