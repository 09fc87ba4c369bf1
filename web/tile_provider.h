#pragma once
#include <optional>
#include <string>

// One map tile as the browser gets it.
struct WebTile {
    std::string contentType; // "image/png", "image/jpeg"
    std::string bytes;
};

// Map tiles on the global Web Mercator grid (zoom z, column x from the
// antimeridian eastwards, row y from the north edge), for the web map.
// The web server calls it from several of its threads at once.
class TileProvider {
public:
    virtual ~TileProvider() = default;
    // `extension` is "png" or "jpg", as the request named it. Nothing when
    // there is no tile there.
    virtual std::optional<WebTile> tile(int z, int x, int y, const std::string& extension) = 0;
};
