#pragma once
// Aircraft description import: picks the address, model, operator, country
// and year of every aircraft record out of a folder of ADS-B Exchange json
// files and writes them as comma-separated lines. No window needed.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace descimport {

// One aircraft record as found in the text: the address value and the values
// of the keys Mdl, Op, Cou and Year (absent when the record lacks the key).
// Values are the text between the quotes with escaped characters resolved;
// a value cut by a line end stops there.
struct Record {
    std::string address;
    std::array<std::optional<std::string>, 4> fields;
};

// Calls `fn` for every record in `text` (one file's whole content, or any
// piece of it), in text order. Every occurrence of the address key starts a
// record, whose other keys are looked for only in its own text, up to the
// next address key (so records on one long line and records wrapped over
// several lines both keep their fields).
void forEachRecord(std::string_view text, const std::function<void(const Record&)>& fn);

// The output line of one record, without the line break in front of it:
// the five values, commas turned into blanks, each followed by a comma.
std::string csvLine(const Record& record);

} // namespace descimport

// The import itself, as the "Import" button and the command-line tool run it.
class CDB {
public:
    // A message for the user. `caption` empty: the program's own plain box;
    // otherwise a box with that caption.
    struct Message {
        std::string text;
        std::string caption;
    };
    using MessageSink = std::function<void(const Message&)>;

    enum class Status {
        Finished,       // all json files were read
        NoFolder,       // no folder given
        CannotOpenOutput,
        NoJsonFiles,    // the folder holds no json file or cannot be read
        WriteFailed,
    };

    struct Result {
        Status status = Status::NoFolder;
        std::size_t jsonFiles = 0;       // json files found
        std::size_t filesRead = 0;       // of those, files that could be read
        std::size_t recordsWritten = 0;
        std::size_t duplicatesDropped = 0; // records whose address was already written
    };

    // The caption of the import's own message boxes.
    static constexpr const char* Caption = "Import json data";

    // Reads every "*.json" file of `folder` and writes the records to
    // `output` (created or emptied). Messages go to `sink`.
    static Result Import(const std::filesystem::path& folder, const std::filesystem::path& output,
                         const MessageSink& sink);

    // Name of the output file in the current folder.
    static constexpr const char* OutputFileName = "Importeddata.csv";
};
