#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the aircraft description import knows of one airframe.
struct AircraftDescription {
    std::string model, operatorName, country, year;
};

// The descriptions the DB import writes ("Importeddata.csv": one line per
// record, "ADDRESS,model,operator,country,year,"), by ICAO address. Built
// once and then only read, so any thread may share it.
class DescriptionIndex {
public:
    // Reads the file's text; lines without a hexadecimal address are passed
    // over, and a later line for an address replaces an earlier one's empty
    // fields only.
    static DescriptionIndex fromText(std::string_view text);
    // Reads the file; nothing when it cannot be read.
    static std::optional<DescriptionIndex> fromFile(const std::string& path);

    const AircraftDescription* find(uint32_t address) const;
    size_t size() const { return byAddress_.size(); }

private:
    std::unordered_map<uint32_t, AircraftDescription> byAddress_;
};

// The name of the file the import writes, in the program's current folder.
inline constexpr const char* kDescriptionsFileName = "Importeddata.csv";
