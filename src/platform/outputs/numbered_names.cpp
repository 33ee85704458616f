// The next free number in a folder, the start under its name, and the commit that never
// replaces.
#include "platform/outputs/numbered_names.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/printable.h"

namespace luminax {

namespace {

std::string none_left(const NumberedNames& names, const std::string& folder) {
    return "no free " + std::string(names.what) + " name left in " + folder;
}

}  // namespace

std::string NumberedNames::name(unsigned number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", number);
    return std::string(stem) + digits + std::string(extension);
}

std::string numbered_path(const NumberedNames& names, const std::string& folder, unsigned number) {
    return (std::filesystem::path(folder) / names.name(number)).string();
}

std::optional<unsigned> first_free_number(const NumberedNames& names, const std::string& folder,
                                          std::string& error) {
    struct stat info {};
    for (unsigned number = 1; number <= last_number; ++number) {
        if (::lstat(numbered_path(names, folder, number).c_str(), &info) != 0) {
            return number;
        }
    }
    error = none_left(names, folder);
    return std::nullopt;
}

std::optional<unsigned> create_numbered(SafeOutput& output, const NumberedNames& names,
                                        const std::string& folder, std::string& error) {
    // Each name found taken again is a later one, so this ends; the bound is for a folder that
    // another program fills as fast as it is looked at.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::optional<unsigned> number = first_free_number(names, folder, error);
        if (!number) {
            return std::nullopt;
        }
        const std::string path = numbered_path(names, folder, *number);
        if (output.create(path, error)) {
            return number;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return std::nullopt;  // refused for another reason, which `error` says
        }
    }
    error = "every free " + std::string(names.what) + " name in " + shown_name(folder) +
            " was taken by another program as it was looked at";
    return std::nullopt;
}

std::string commit_numbered(SafeOutput& output, const NumberedNames& names,
                            const std::string& folder, unsigned number, std::string& error) {
    for (; number <= last_number; ++number) {
        bool taken = false;
        if (output.commit_as_new(names.name(number), taken, error)) {
            return numbered_path(names, folder, number);
        }
        if (!taken) {
            return {};
        }
    }
    output.discard();
    error = none_left(names, folder);
    return {};
}

}  // namespace luminax
