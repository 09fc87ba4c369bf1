/*
 * Maps a request path to a file under the web root: first each path segment is checked as text,
 * then realpath on both root and file confirms the result still lies under the root once links are
 * followed, and stat requires a regular file.
 */
#include "web/static_files.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

std::optional<std::string> realPath(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return std::nullopt;
    return std::string(buf);
}

bool endsWith(const std::string& text, const char* tail)
{
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

} // namespace

std::optional<std::string> resolveStaticFile(const std::string& root, const std::string& path)
{
    if (root.empty() || path.empty() || path[0] != '/' || path.size() > 1024)
        return std::nullopt;
    const std::string relative = path == "/" ? std::string("index.html") : path.substr(1);
    if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos)
        return std::nullopt;
    size_t start = 0;
    // Each '/'-separated segment is checked; the loop runs through start == size, so a trailing
    // slash yields an empty last segment and is refused, as are "a//b" and "a/.git/x".
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (end == start || relative[start] == '.')
            return std::nullopt; // empty, ".", "..", or a hidden name
        start = end + 1;
    }
    const std::optional<std::string> base = realPath(root);
    const std::optional<std::string> file = realPath(root + "/" + relative);
    // The compared prefix includes the trailing slash, so a sibling folder such as "/srv/web2"
    // does not pass for the root "/srv/web".
    if (!base || !file || file->compare(0, base->size() + 1, *base + "/") != 0)
        return std::nullopt;
    struct stat st{};
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return file;
}

const char* contentTypeFor(const std::string& name)
{
    struct Type {
        const char* extension;
        const char* type;
    };
    static const Type types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},              {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // Suffixes are matched in table order and case-sensitively, so "A.PNG" gets
    // application/octet-stream.
    for (const Type& t : types)
        if (endsWith(name, t.extension))
            return t.type;
    return "application/octet-stream";
}
