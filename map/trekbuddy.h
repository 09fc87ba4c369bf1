#pragma once
#include "map/viewport.h"

#include <QString>
#include <QStringList>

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

// A level's reference tile (offsets 0, 0) as one pass over its tile folder
// finds it: the first name ending in "0_0." + extension whose x offset is 0
// (for the tile size), and the first with "_" before it (for the naming).
struct ReferenceTiles {
    std::optional<QString> probe, named;
};
// `names` stands in for the folder's listing where given (in that order).
ReferenceTiles findReferenceTiles(const QString& tileFolder, const QStringList* names = nullptr);

// What a paint of the map view found that the map object takes on once the
// paint is done; the paint itself only reads the map.
struct MapPaintFindings {
    // There was no level folder, so the paint looked it up again and drew
    // the level from its first tile: the folder it found (empty for none).
    std::optional<QString> levelLookedUp;
    // No tile fell inside the window: the pan goes back inside the level.
    bool noTiles = false;
    // The pan view drew the level's pan image at this size.
    std::optional<PanImageFit> panImage;
};

// What a pan step does to the geometry: the keys derive it again at once,
// the strip's arrows only mark it stale (the next zoom step derives it).
enum class PanGeometry { Update, MarkStale };

// The map object: one zoom level of a Trekbuddy atlas on disk, the viewport
// shown of it, and the arithmetic between the level's Web Mercator tiles and
// the window. Its state changes only through the operations below. All of it
// runs on the window thread.
class CTrekbuddy {
public:
    explicit CTrekbuddy(TrekbuddyServices services = {});

    int32_t ReadAtlasZoom();
    std::optional<QString> FindLevelFolder();
    // The level folder of the zoom as the settings give it now; unlike
    // FindLevelFolder() the map keeps the folder it has.
    std::optional<QString> lookUpLevelFolder() const;
    // The level folder the atlas has for another zoom, if any.
    std::optional<QString> levelFolderForZoom(int zoom) const;
    // Goes to the level of `zoom` at its first tile, when the atlas has one
    // (false, and nothing changes, when it has not).
    bool ZoomToLevel(int zoom);
    void ProbeLevel();
    int CountTileColumns() const;
    int CountTileRows() const;
    LevelExtent levelExtent() const { return {CountTileColumns(), CountTileRows()}; }
    int UpdateGeometry();
    // Derives the geometry again when a pan has left it stale.
    void RefreshStaleGeometry();
    void SavePanForZoom();
    void RemapPanAfterZoom();
    // The viewport over a window of this size, with the bounds of the area
    // it shows worked out from the level and the geometry as they are.
    MapProjection projection(QSize window) const;
    // Where the level lies on the earth, from its calibration (derived with
    // the geometry; nothing placed without a calibration).
    const LevelPlacement& placement() const { return placement_; }
    // The position of the pan tile's top-left corner as the pan is now.
    std::optional<MapPosition> panCorner() const;
    // Moves to another viewport of the same level (the modern style's pixel
    // pans and zooms about a point).
    void setViewport(const MapViewport& view);
    // Derives the placement again from the level's calibration.
    void placeLevelAgain();

    // Navigation steps; the view maps keys, wheel and mouse onto them.
    void ZoomIn();
    void ZoomOut();
    // Runs the atlas zoom dialog through `runDialog`, then follows the zoom it
    // stored. Returns false when no level folder exists for it (the message
    // has been shown).
    bool ZoomDialog(const std::function<void()>& runDialog);
    void PanBy(int columns, int rows, PanGeometry geometry);
    void Centre();
    void GoToEnd();
    void GoToOrigin();
    void PageUp(int clientHeight);
    void PageDown(int clientHeight);
    void Drag(int dx, int dy);
    // The pan back inside the level; the geometry is left stale.
    void ClampToLevel();
    void OpenPanView();
    void ClosePanView();
    bool PanViewClick(int x, int y, int visibleWidth, int visibleHeight);
    // Entering the map view always starts at the level's pan 0, 0.
    void EnterMapView();
    // Takes on what a paint of the map view found.
    void TakePaintFindings(const MapPaintFindings& found);

    // Effective zoom: the override where one is set.
    uint32_t EffectiveZoom() const;
    // The first entry of `folder` matching `pattern`, in the listing's own order.
    static std::optional<QString> findFirst(const QString& folder, const QString& pattern);
    // The naming of a level's tiles from its reference tile.
    static std::optional<TileNaming> tileNamingIn(const QString& levelFolder);
    static QString tileFolderIn(const QString& levelFolder) { return levelFolder + QStringLiteral("/set"); }
    // Tiles along a level's first row and column, found by at most ten file tests each.
    static int countTileColumnsIn(const QString& levelFolder);
    static int countTileRowsIn(const QString& levelFolder);
    // The level's naming, from its tile folder as listed once since the level was last probed.
    std::optional<TileNaming> tileNaming() const { return tileNamingOf(referenceTiles().named); }
    QString tileFolder() const { return tileFolderIn(levelFolder_); }
    std::optional<QString> calibrationFile() const;
    void showMessage(const QString& text) const;

    // State, read only (names as the rest of the program and the tools know them).
    const MapViewport& viewport() const { return view_; }
    int32_t Zoom() const { return view_.Zoom; }
    int32_t PanX() const { return view_.PanX; }
    int32_t PanY() const { return view_.PanY; }
    int32_t TileWidth() const { return view_.TileWidth; }
    int32_t TileHeight() const { return view_.TileHeight; }
    const QString& LevelFolder() const { return levelFolder_; }
    bool PanViewActive() const { return panViewActive_; }
    bool GeometryStale() const { return geometryStale_; }
    // The corners the last geometry update read.
    const MapCalibration& calibration() const { return calibration_; }
    const ViewGeometry& geometry() const { return geometry_; }
    const PanImageFit& panImageFit() const { return panImage_; }
    const PanBeforeZoom& panBeforeZoom() const { return saved_; }

private:
    static int countTiles(const QString& levelFolder, const std::optional<TileNaming>& naming, bool rows);
    static std::optional<TileNaming> tileNamingOf(const std::optional<QString>& name);
    const ReferenceTiles& referenceTiles() const;
    static std::optional<QString> levelFolderIn(const QString& atlasFolder, int32_t zoom);
    void writeAtlasZoom() const;
    void zoomStep(int direction);
    void placeLevelFrom(const QByteArray& calibrationText, int cols, int rows);

    TrekbuddyServices services_;
    MapViewport view_;
    QString levelFolder_;
    MapCalibration calibration_;
    ViewGeometry geometry_;
    LevelPlacement placement_;
    bool geometryStale_ = true;
    bool panViewActive_ = false;
    PanImageFit panImage_;
    PanBeforeZoom saved_;
    // The reference-tile search of the level in referenceFolder_.
    mutable std::optional<ReferenceTiles> reference_;
    mutable QString referenceFolder_;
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
