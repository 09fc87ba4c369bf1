#pragma once
#include <filesystem>
#include <string>

// Runs a test inside a fresh temporary directory (the diagnostic log is
// written to the current directory) and goes back afterwards.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    const std::filesystem::path& path() const { return path_; }
    std::string readFile(const std::string& name) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The shared real-world data folder, or an empty path when it is absent.
std::filesystem::path testDataDir();
