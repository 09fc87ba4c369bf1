// Importing aircraft descriptions: 100 000 records of the service's layout
// (all on one line) from one json file, with the known-address lookup.
#include "tools/description_import.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Writes one json file of records aircraft descriptions into a fresh folder made by mkdtemp, then
// times CDB::Import turning that folder into out.csv, and removes the folder when done. The file
// is a single object whose acList holds range(0) full records, addresses 0x400000 upward written
// as six upper-case hex digits, plus a short second record for every tenth address. Each iteration
// requires exactly records rows written, so the repeats must not add rows; any other count skips
// the benchmark with an error. With 100000 records the file holds 110000 entries.
void BM_ImportDescriptions(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const int records = int(state.range(0));
    char pattern[] = "/tmp/aerovane-import-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const fs::path dir = pattern;
    fs::create_directory(dir / "in");
    {
        std::ofstream out(dir / "in" / "AircraftList.json", std::ios::binary);
        out << R"({"src":1,"acList":[)";
        for (int i = 0; i < records; ++i) {
            char icao[12];
            std::snprintf(icao, sizeof icao, "%06X", 0x400000 + i);
            out << (i ? "," : "") << R"({"Id":)" << i << R"(,"Rcvr":1,"HasSig":true,"Sig":37,"Icao":")" << icao
                << R"(","Bad":false,"Reg":"G-ABC","FSeen":"\/Date(1519483208242)\/","TSecs":800,"CMsgs":415,)"
                << R"("Alt":35975,"Call":"WZZ3DR","Lat":44.716599,"Long":20.870165,"Type":"A320",)"
                << R"("Mdl":"Airbus A320 232SL","Man":"Airbus","CNum":"6001","Op":"Wizz Air, Ltd","OpIcao":"WZZ",)"
                << R"("Sqk":"4625","Cou":"Hungary","Year":"2013"})";
            // Every tenth aircraft again, as overlapping minute files hold them.
            if (i % 10 == 9)
                out << R"(,{"Id":1,"Icao":")" << icao << R"(","Mdl":"again"})";
        }
        out << "]}";
    }
    for (auto _ : state) {
        const CDB::Result result = CDB::Import(dir / "in", dir / "out.csv", {});
        if (result.recordsWritten != size_t(records))
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * records);
    fs::remove_all(dir);
}
BENCHMARK(BM_ImportDescriptions)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
