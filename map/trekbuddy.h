#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The corner coordinates one calibration (".map") file gives.
struct MapCalibration {
    float TopLeftLat = 0, TopLeftLon = 0, TopRightLat = 0, TopRightLon = 0;
    float BottomLeftLat = 0, BottomLeftLon = 0, BottomRightLat = 0, BottomRightLon = 0;
};

// Reads the point lines of a calibration file's text. Latitude and longitude
// extremes become the corners; a bound no line gave stays 0.
MapCalibration parseMapCalibration(const QByteArray& text);

// What the map object needs of the program around it. Every member may be left
// empty: the settings store, the program's message box and no title.
struct TrekbuddyServices {
    std::function<void(const QString& text)> message;
    std::function<void(const QString& title)> setTitle;
    // The Overrides menu's zoom (0 automatic, else 9 to 15).
    std::function<int()> zoomOverride;
    // For one run: this atlas folder instead of the stored one, and this zoom
    // at creation instead of the stored one. Neither is written to the
    // settings; zoom steps still store the zoom they reach.
    std::optional<QString> atlasFolder;
    std::optional<int> startZoom;
};

// The name of a level's tiles: prefix + x + "_" + y + extension part.
struct TileNaming {
    QString prefix;
    QString extension; // from the "." on, e.g. ".jpg"
    QString referenceName;
};

// The map object: one zoom level of a Trekbuddy atlas on disk, the pan
// position shown, and the arithmetic between the level's Web Mercator tiles
// and the window. All of it runs on the window thread.
class CTrekbuddy {
public:
    explicit CTrekbuddy(TrekbuddyServices services = {});

    int32_t ReadAtlasZoom();
    std::optional<QString> FindLevelFolder();
    void ProbeLevel();
    int CountTileColumns() const;
    int CountTileRows() const;
    int UpdateGeometry();
    void SavePanForZoom();
    void RemapPanAfterZoom();
    void ComputeWindowBounds(int clientWidth, int clientHeight);
    // Whether the point is inside the shown area, and its position in pixels
    // from the top-left corner of the first drawn tile.
    bool MapPointToWindow(double lat, double lon, int clientWidth, int& x, int& y) const;

    // Navigation steps; the view maps keys, wheel and mouse onto them.
    void ZoomIn();
    void ZoomOut();
    // Runs the atlas zoom dialog through `runDialog`, then follows the zoom it
    // stored. Returns false when no level folder exists for it (the message
    // has been shown).
    bool ZoomDialog(const std::function<void()>& runDialog);
    void Centre();
    void GoToEnd();
    void GoToOrigin();
    void PageUp(int clientHeight);
    void PageDown(int clientHeight);
    void Drag(int dx, int dy);
    bool PanViewClick(int x, int y, int visibleWidth, int visibleHeight);
    // Entering the map view always starts at the level's pan 0, 0.
    void EnterMapView();

    // Effective zoom: the override where one is set.
    uint32_t EffectiveZoom() const;
    // The first entry of `folder` matching `pattern`, in the listing's own order.
    static std::optional<QString> findFirst(const QString& folder, const QString& pattern);
    // The naming of the level's tiles from its reference tile.
    std::optional<TileNaming> tileNaming() const;
    QString tileFolder() const { return LevelFolder + QStringLiteral("/set"); }
    std::optional<QString> calibrationFile() const;
    void showMessage(const QString& text) const;

    // State (names as the rest of the program and the tools know them).
    int32_t Zoom = 0;
    QString LevelFolder;
    int32_t TileWidth = 300, TileHeight = 400;
    int32_t PanX = 0, PanY = 0;
    int32_t PanViewActive = 0;
    int32_t PanImageWidth = 0, PanImageHeight = 0;
    float PanShownWidth = 0, PanShownHeight = 0;
    float TopLeftLat = 0, TopLeftLon = 0, TopRightLat = 0, TopRightLon = 0;
    float BottomLeftLat = 0, BottomLeftLon = 0, BottomRightLat = 0, BottomRightLon = 0;
    float DegreesLatPerTile = 0, DegreesLonPerTile = 0;
    float ViewTopLat = 0, ViewLeftLon = 0;
    int32_t SavedPanX = 0, SavedPanY = 0, SavedColumns = 0, SavedRows = 0;
    float TopLatitude = 0, BottomLatitude = 0, LeftLongitude = 0, RightLongitude = 0;
    int32_t GeometryStale = 1;

private:
    int countTiles(bool rows) const;
    void writeAtlasZoom() const;
    void zoomStep(int direction);

    TrekbuddyServices services_;
};

// Web Mercator tile column and row of the level's top-left corner at zoom z.
// A corner within a hair of a tile edge (as single precision or six-decimal
// minutes leave an edge that atlas makers wrote exactly) counts as on it.
double tileColumnOf(double lon, uint32_t zoom);
double tileRowOf(double lat, uint32_t zoom);
// Latitude of the top edge of tile row `row` at zoom z.
double tileRowTopLatitude(double row, uint32_t zoom);

// Settings the map reads and writes.
namespace MapSettings {
extern const QString AtlasFolder;
extern const QString AtlasZoom;
} // namespace MapSettings
