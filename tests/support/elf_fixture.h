#pragma once
// Builds ELF files with chosen sections, by copying this test program and
// adding sections with objcopy, as the build does for the viewer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace qstest {

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies this program to `out` with the given (section name, contents) added.
inline std::string ElfWithSections(const TempDir& dir, const std::string& out,
                                   const std::vector<std::pair<std::string, std::string>>& sections) {
    std::string command = "objcopy";
    int n = 0;
    for (const auto& [name, contents] : sections) {
        const std::string file = dir.File("section" + std::to_string(n++));
        WriteFile(file, contents);
        command += " --add-section " + name + "=" + file;
    }
    const std::string path = dir.File(out);
    command += " /proc/self/exe " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

}  // namespace qstest
