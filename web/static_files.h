#pragma once
#include <optional>
#include <string>

// The regular file under the folder `root` that a request's path (already
// percent-decoded) names: "/" is "/index.html". Nothing when the path is
// not a plain one ("..", ".", empty or hidden parts, backslashes, NUL), the
// file does not exist, or it lies outside the folder once every link in
// the way is followed.
std::optional<std::string> resolveStaticFile(const std::string& root, const std::string& path);

// The Content-Type for a file name's extension ("application/octet-stream"
// for one it does not know).
const char* contentTypeFor(const std::string& fileName);
