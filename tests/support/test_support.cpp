/*
 * TempDirectory creates a unique folder under the system temp directory, makes it the current
 * directory for its lifetime, then returns to the old one and deletes the folder. testDataDir
 * finds the shared data folder, or returns an empty path.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

TempDirectory::TempDirectory()
{
    previous_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "aerovane-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
    std::filesystem::current_path(path_);
}

TempDirectory::~TempDirectory()
{
    std::error_code ec;
    // The error-code overloads keep the destructor from throwing; the folder is left before being
    // removed.
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDirectory::readFile(const std::string& name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path testDataDir()
{
    const char* env = std::getenv("AEROVANE_TESTDATA");
    std::filesystem::path p = env && *env ? env : AEROVANE_TESTDATA;
    if (std::filesystem::is_directory(p))
        return p;
    return {};
}
