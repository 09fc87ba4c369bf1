#pragma once
#include "app/command_target.h"

#include <QWidget>

class QPainter;

// The one view: paints the current view mode and carries out the view's commands.
class CVoskView : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    explicit CVoskView(QWidget* parent = nullptr);
    ~CVoskView() override;

    // The framework sends an initial update when the document is created and
    // again after File New / File Open; only the first one acts.
    void OnInitialUpdate();

    // Paints the current view mode onto any device (screen, printer, image).
    void OnDraw(QPainter& painter, const QRect& area);

    bool hasCommandHandler(int id) const override;
    bool onCommand(int id) override;
    void onUpdateCommand(int id, CommandUi& ui) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
