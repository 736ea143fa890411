// A small tmpfs mounted for one test, to fill up or make read-only.
#pragma once

#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Mounted is false where the test may not mount (no privileges).
struct TmpfsMount {
    std::string path;
    bool mounted = false;

    TmpfsMount(const std::string& where, const char* options) : path(where)
    {
        std::filesystem::create_directory(path);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TmpfsMount()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    bool make_read_only()
    {
        return mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes a file of blocks until the file system is full.
    void fill()
    {
        std::FILE* filler = std::fopen((path + "/filler").c_str(), "wb");
        const std::string block(4096, 'f');
        while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        if (filler)
            std::fclose(filler);
    }
    // Makes empty files until no inode is left.
    void fill_inodes()
    {
        for (int i = 0;; i++) {
            std::FILE* file = std::fopen((path + "/empty-" + std::to_string(i)).c_str(), "wb");
            if (!file)
                break;
            std::fclose(file);
        }
    }
};
