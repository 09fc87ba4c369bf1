// What the web map reads from outside on any bytes: a request's path is
// resolved inside the web folder or not at all, any text becomes a valid
// JSON string, and an [ADDR:]PORT reads as a port within bounds. Aborts on
// a breach.
#include "web/json_text.h"
#include "web/static_files.h"
#include "webmap/web_map.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A web folder with a page, a sub-folder and a file beside it that must
// never be reached.
const std::string& webRoot()
{
    static const std::string root = [] {
        const std::filesystem::path base = std::filesystem::temp_directory_path() / "aerovane-fuzz-web";
        std::filesystem::create_directories(base / "web" / "js");
        std::ofstream(base / "web" / "index.html") << "page";
        std::ofstream(base / "web" / "js" / "app.js") << "script";
        std::ofstream(base / "secret") << "secret";
        char buf[PATH_MAX];
        return std::string(realpath((base / "web").c_str(), buf));
    }();
    return root;
}

// Well-formed UTF-8 with no raw control character, between quotes.
void checkJsonString(const std::string& s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        std::abort();
    for (size_t i = 1; i + 1 < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            std::abort();
        if (c == '"')
            std::abort(); // an unescaped quote inside
        if (c == '\\') {
            i += s[i + 1] == 'u' ? 6 : 2;
            continue;
        }
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size() - 1)
            std::abort();
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                std::abort();
        i += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& root = webRoot();
    if (const std::optional<std::string> file = resolveStaticFile(root, "/" + text))
        if (file->compare(0, root.size() + 1, root + "/") != 0)
            std::abort();
    std::string json;
    appendJsonString(json, text);
    checkJsonString(json);
    if (const std::optional<WebAddress> where = parseWebAddress(text))
        if (where->port < 1 || where->port > 65535 || where->address.empty())
            std::abort();
    return 0;
}
