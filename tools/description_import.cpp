#include "tools/description_import.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace descimport {
namespace {

constexpr std::string_view kAddressKey = "\"Icao\":\"";
constexpr std::array<std::string_view, 4> kFieldKeys = {"\"Mdl\":\"", "\"Op\":\"", "\"Cou\":\"", "\"Year\":\""};

size_t findIn(std::string_view text, size_t from, std::string_view needle)
{
    if (from >= text.size())
        return std::string_view::npos;
    // glibc's memmem is far quicker than a search that stops at every
    // double quote, and json is mostly double quotes.
    const void* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? size_t(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// The value that starts at `pos`: up to the closing double quote or the end
// of the line. An escaped quote belongs to the value (the service escapes
// quotes inside operator names), so do escaped backslashes and slashes.
std::string valueAt(std::string_view text, size_t pos)
{
    std::string value;
    size_t i = pos;
    size_t run = pos; // start of the characters not yet copied
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\n')
            break;
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '"' || next == '\\' || next == '/') {
                value.append(text.substr(run, i - run));
                value += next;
                i += 2;
                run = i;
                continue;
            }
        }
        ++i;
    }
    value.append(text.substr(run, i - run));
    // A CR LF line end is a line end.
    if (i < text.size() && text[i] == '\n' && !value.empty() && value.back() == '\r')
        value.pop_back();
    return value;
}

void appendWithoutCommas(std::string& out, const std::string& value)
{
    const size_t start = out.size();
    out += value;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), ',', ' ');
}

} // namespace

void forEachRecord(std::string_view text, const std::function<void(const Record&)>& fn)
{
    Record record;
    size_t key = findIn(text, 0, kAddressKey);
    while (key != std::string_view::npos) {
        const size_t start = key + kAddressKey.size();
        const size_t next = findIn(text, start, kAddressKey);
        const std::string_view own = text.substr(start, next == std::string_view::npos ? text.size() - start : next - start);
        record.address = valueAt(own, 0);
        for (auto& field : record.fields)
            field.reset();
        // One pass over the record's own text: the first occurrence of each
        // key counts.
        size_t missing = kFieldKeys.size();
        for (const char* q = static_cast<const char*>(std::memchr(own.data(), '"', own.size())); q && missing;
             q = static_cast<const char*>(std::memchr(q + 1, '"', size_t(own.data() + own.size() - q - 1)))) {
            const std::string_view rest(q, size_t(own.data() + own.size() - q));
            for (size_t k = 0; k < kFieldKeys.size(); ++k) {
                if (!record.fields[k] && rest.starts_with(kFieldKeys[k])) {
                    record.fields[k] = valueAt(own, size_t(q - own.data()) + kFieldKeys[k].size());
                    --missing;
                    break;
                }
            }
            if (q + 1 >= own.data() + own.size())
                break;
        }
        fn(record);
        key = next;
    }
}

std::string csvLine(const Record& record)
{
    std::string line;
    appendWithoutCommas(line, record.address);
    line += ',';
    for (const auto& field : record.fields) {
        if (field)
            appendWithoutCommas(line, *field);
        line += ',';
    }
    return line;
}

} // namespace descimport

namespace {

bool isJsonName(const std::filesystem::path& name)
{
    // The pattern "*.json" matches without regard to case, as the folder
    // search has always done.
    std::string ext = name.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".json";
}

bool readWhole(const std::filesystem::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

CDB::Result CDB::Import(const std::filesystem::path& folder, const std::filesystem::path& output,
                        const MessageSink& sink)
{
    Result result;
    auto say = [&](const char* text, bool captioned = true) {
        if (sink)
            sink(Message{text, captioned ? Caption : ""});
    };

    if (folder.empty()) {
        say("Please select a folder containing a set of json files before clicking Import", false);
        result.status = Status::NoFolder;
        return result;
    }

    // The messages name the file written; the records go to a temporary file
    // beside it that takes its name only once whole, so a failed write (a
    // full disk) leaves the earlier file as it was.
    const std::string name = output.filename().string();
    const std::string cannotOpen = "Error OnBnClickedImport can not open or create the output data file " + name + ".";
    const std::string cannotWrite = "Error OnBnClickedImport can not write the output data file " + name + ".";
    // Something other than a file (a device, a pipe) is written as it is.
    std::error_code statError;
    const auto kind = std::filesystem::status(output, statError).type();
    const bool inPlace = kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular;
    std::string temporary = output.string() + ".XXXXXX";
    const int fd = inPlace ? -1 : ::mkstemp(temporary.data());
    std::unique_ptr<std::FILE, FileCloser> out(inPlace ? std::fopen(output.c_str(), "wb")
                                               : fd >= 0 ? ::fdopen(fd, "wb")
                                                         : nullptr);
    if (!out) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
        }
        say(cannotOpen.c_str());
        result.status = Status::CannotOpenOutput;
        return result;
    }
    if (!inPlace) {
        // The temporary file takes the mode a new file would have had.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    auto finish = [&](bool keep) {
        const bool closed = std::fclose(out.release()) == 0;
        if (inPlace)
            return closed;
        if (keep && closed && std::rename(temporary.c_str(), output.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
        return false;
    };

    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (isJsonName(it->path().filename()) && !it->is_directory(typeError))
            files.push_back(it->path());
    }
    result.jsonFiles = files.size();
    if (files.empty()) {
        say("Error can't find any json files in the specified folder.\nCheck that you have selected the correct "
            "folder.");
        finish(true); // the output is emptied, as it always was
        result.status = Status::NoJsonFiles;
        return result;
    }

    // Addresses written so far, looked up by hash: imports of many files
    // hold hundreds of thousands of them.
    std::unordered_set<std::string> known;
    std::string text;
    std::string pending;
    bool writeFailed = false;
    for (const auto& path : files) {
        if (!readWhole(path, text))
            continue;
        ++result.filesRead;
        pending.clear();
        descimport::forEachRecord(text, [&](const descimport::Record& record) {
            if (!record.address.empty()) {
                // An address already written adds nothing but a second
                // description of the same aircraft: the record is dropped.
                if (!known.insert(record.address).second) {
                    ++result.duplicatesDropped;
                    return;
                }
                if (record.address == "43C291") {
                    say("got 43C291 .");
                    say("got 43C291 .");
                }
            }
            pending += '\n';
            pending += descimport::csvLine(record);
            ++result.recordsWritten;
        });
        if (std::fwrite(pending.data(), 1, pending.size(), out.get()) != pending.size()) {
            writeFailed = true;
            break;
        }
    }
    if (std::fflush(out.get()) != 0 || (!inPlace && ::fsync(fd) != 0))
        writeFailed = true;
    if (!finish(!writeFailed))
        writeFailed = true;
    if (writeFailed) {
        say(cannotWrite.c_str());
        result.status = Status::WriteFailed;
        return result;
    }
    say("Finished all  json files in the specified folder.\n");
    result.status = Status::Finished;
    return result;
}
