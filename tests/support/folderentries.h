// Every entry of a folder, hidden ones included, as the system names them
// (bytes, sorted): what the file tests compare after a save or an export.
#pragma once

#include "model/safefile.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

inline std::vector<std::string> FolderEntries(const QString& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(SafeFile::ToBytes(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
