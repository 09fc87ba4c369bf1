#pragma once
// The pan image of an atlas level: every tile shrunk to an 80 x 80 square,
// laid out in the level's column and row order, saved as "pan.jpg" in the
// level folder. No window: the dialog and the command-line tool run it on a
// thread of their own.
#include <QString>

#include <atomic>
#include <functional>

// Counting questions about one level folder.
class CTileCount {
public:
    explicit CTileCount(QString levelFolder);

    int columns() const;
    int rows() const;
    // The reference tile's width, height and bits per pixel; 0 when there is
    // none or it does not load.
    int referenceWidth() const { return referenceWidth_; }
    int referenceHeight() const { return referenceHeight_; }
    int referenceDepth() const { return referenceDepth_; }

private:
    QString folder_;
    int referenceWidth_ = 0, referenceHeight_ = 0, referenceDepth_ = 0;
};

namespace pan {

inline constexpr int Square = 80;      // pixels per tile in the pan image
inline constexpr int DrawLimit = 32000; // tiles beyond this many pixels stay black
inline constexpr int JpegLimit = 65500; // largest side a JPEG file can have

enum class Result {
    Saved,
    NoTiles,     // no reference tile: nothing to draw, nothing saved
    TooLarge,    // beyond JPEG's limit: nothing saved
    Cancelled,   // any earlier pan.jpg is left as it was
    WriteFailed, // pan.jpg could not be written; any earlier one is left as it was
};

struct Outcome {
    Result result = Result::NoTiles;
    int columns = 0, rows = 0;
    int width = 0, height = 0; // of the picture
    bool referenceUnloadable = false; // a reference tile exists but does not load
    QString error;             // what failed, for WriteFailed
};

struct Callbacks {
    // Called once before drawing when the reference tile is there but does
    // not load (the picture is still made, with 256 x 256 tiles assumed).
    std::function<void()> referenceUnloadable;
    // Progress: `done` of `total` steps; called from the working thread.
    std::function<void(int done, int total)> progress;
    // Set from any thread to stop; checked between tiles.
    const std::atomic<bool>* cancel = nullptr;
};

// Makes levelFolder/pan.jpg. The picture is encoded in bands of one row of
// squares, so memory stays at one band whatever the level's size; it is
// written to a temporary file in the level folder and renamed over pan.jpg
// only when complete.
Outcome makePanImage(const QString& levelFolder, const Callbacks& callbacks = {});

// The texts of the dialog's two information lines.
QString tileCountText(const CTileCount& count);
QString tileInfoText(const CTileCount& count);

// The message boxes.
extern const QString NoLevelFolderMessage;
extern const QString ReferenceUnloadableMessage;
QString tooLargeMessage(int width, int height);

} // namespace pan
