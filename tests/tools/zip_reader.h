// Reads an archive back with minizip's reader: each entry's name, version made by,
// external attributes and contents.
#pragma once

#include <unzip.h>

#include <string>
#include <vector>

struct zip_entry {
    std::string name;
    uint32_t made_by;
    uint32_t attributes;
    std::string data;
};

// Empty when the file is not a readable archive; ok is false when an entry failed.
inline std::vector<zip_entry> read_zip(const std::string& path, bool* ok = nullptr) {
    std::vector<zip_entry> entries;
    if (ok) *ok = false;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return entries;
    bool good = true;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            good = false;
            break;
        }
        zip_entry e{name, (uint32_t)info.version, (uint32_t)info.external_fa, {}};
        e.data.resize(info.uncompressed_size);
        good = good && unzOpenCurrentFile(zip) == UNZ_OK;
        if (good && !e.data.empty())
            good = unzReadCurrentFile(zip, e.data.data(), (unsigned)e.data.size()) == (int)e.data.size();
        good = unzCloseCurrentFile(zip) == UNZ_OK && good;
        entries.push_back(e);
    }
    unzClose(zip);
    if (ok) *ok = good;
    return entries;
}

inline const zip_entry* find_entry(const std::vector<zip_entry>& entries, const std::string& name) {
    for (const zip_entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}
