#pragma once
#include "tracking/aircraft.h"

#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
struct DisplayState;

// A painter draws one view mode onto any device (screen, printer, image)
// from a read-only display state. It changes nothing and reads nothing from
// disk, so painting the same state twice gives the same picture.
class ViewPainter {
public:
    virtual ~ViewPainter() = default;
    virtual void paint(QPainter& painter, const QRect& area, const DisplayState& state) const = 0;
};

// The client rectangle under the list and the status page: a grey outline
// (190, 190, 190) around a black fill.
void drawClientRectangle(QPainter& painter, const QRect& area);

// Mode Text: the client rectangle, then the aircraft list.
class AircraftListPainter : public ViewPainter {
public:
    using AircraftSource = std::function<std::vector<Aircraft>()>;
    using SelectionSource = std::function<std::optional<uint32_t>()>;
    explicit AircraftListPainter(AircraftSource aircraft, SelectionSource selected = {});
    void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override;

private:
    AircraftSource aircraft_;
    SelectionSource selected_;
};

// Mode RadioStatus: the client rectangle, then the device set-up lines.
class RadioStatusPainter : public ViewPainter {
public:
    void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override;
};
