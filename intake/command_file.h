#pragma once
// Reading command files: their names, their lines and their fields.
#include <cstdint>
#include <string>
#include <vector>

#include "intake/video_command.h"

// The primary and fallback name of command file `number` in `directory`.
std::string PrimaryCommandPath(const std::string& directory, int32_t number);
std::string FallbackCommandPath(const std::string& directory, int32_t number);

// Appends each non-empty run of text free of the delimiter characters.
void Split(const std::string& text, const char* delimiters, std::vector<std::string>& out);

// Fills command from the file at path; false only when it cannot be opened
// or is no regular file (a folder, a FIFO), which is then left unread.
bool ReadCommandFile(const std::string& path, VideoCommand& command);

// Local date "mm/dd/yyyy" and time "hh:mm:ss" as 32-bit seconds since 1970
// UTC; kUnreadableTime when the text does not parse or lies outside 1970..2038.
int32_t ParseCommandTime(const char* date, const char* time);
