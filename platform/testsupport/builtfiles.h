#pragma once
// Programs and libraries of the build, and files of the checkout, that the tests start or read,
// named by their path from the build folder or from the checkout (ORLIMAR_BUILT and
// ORLIMAR_CHECKOUT in the CMake files): the compiled tests hold no folder of one checkout, so a
// clone elsewhere reuses their compilations. The folders are found from the running program.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace builtfiles_detail {

// The build folder: the nearest folder above the running program that holds CMakeCache.txt.
inline const std::filesystem::path& buildFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) throw std::runtime_error("the running program's path cannot be read");
        for (at = at.parent_path(); !at.empty(); at = at.parent_path()) {
            if (std::filesystem::exists(at / "CMakeCache.txt")) return at;
            if (at == at.root_path()) break;
        }
        throw std::runtime_error("no build folder above the running program");
    }();
    return folder;
}

// The checkout the build folder was configured from, as its CMakeCache.txt names it.
inline const std::filesystem::path& checkout() {
    static const std::filesystem::path folder = [] {
        std::ifstream cache(buildFolder() / "CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);)
            if (line.compare(0, key.size(), key) == 0)
                return std::filesystem::path(line.substr(key.size()));
        throw std::runtime_error("the build folder's CMakeCache.txt names no checkout");
    }();
    return folder;
}

}  // namespace builtfiles_detail

// A file the build made, by its path from the build folder.
inline std::string built(const char* fromBuildFolder) {
    return (builtfiles_detail::buildFolder() / fromBuildFolder).lexically_normal().string();
}

// A file of the checkout, by its path from the checkout's top.
inline std::string inCheckout(const char* fromCheckout) {
    return (builtfiles_detail::checkout() / fromCheckout).lexically_normal().string();
}

}  // namespace testsupport
