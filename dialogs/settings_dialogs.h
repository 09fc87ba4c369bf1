#pragma once
#include "widgets/dialog_support.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
struct DisplayState;


// The four settings dialogs. Each reads its values from the settings store
// when it is built (so messages about missing values appear before it shows)
// and writes them on "OK"; "Cancel" writes nothing.

// Default atlas folder: value "AtlasFolder".
class CAtlasFolder : public QDialog {
    Q_OBJECT
public:
    // "Apply and view map" saves, then has the view show the map through
    // `viewMap` (the view's own "Map" command); without one it only saves.
    explicit CAtlasFolder(std::function<void()> viewMap = {}, QWidget* parent = nullptr);

    QLineEdit* folderEdit() const { return folderEdit_; }

private:
    void OnBrowse();
    void OnOpenCurrentFolder();
    void OnWebHelp();
    void OnOK();
    void OnApplyAndViewMap();
    // False (after a message) when the path cannot be a folder's.
    bool saveFolder();

    std::function<void()> viewMap_;
    QLineEdit* folderEdit_;
};

// Atlas zoom level: value "AtlasZoom".
class CAtlasZoom : public QDialog {
    Q_OBJECT
public:
    explicit CAtlasZoom(QWidget* parent = nullptr);

    QLineEdit* zoomEdit() const { return zoomEdit_; }
    QToolButton* spinUp() const { return spinUp_; }
    QToolButton* spinDown() const { return spinDown_; }

    // One step of the spin control: +1 up, -1 down.
    void spin(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnWebHelp();
    void OnOK();

    QLineEdit* zoomEdit_;
    QToolButton* spinUp_;
    QToolButton* spinDown_;
};

// Label position: value "LabelPosition"; sets the label position in force
// (state.LabelPosition; state must outlive the dialog).
class CLabelposition : public QDialog {
    Q_OBJECT
public:
    explicit CLabelposition(DisplayState& state, QWidget* parent = nullptr);

    QRadioButton* rightButton() const { return right_; }
    QRadioButton* aboveButton() const { return above_; }
    QRadioButton* belowButton() const { return below_; }

private:
    void OnOK();

    DisplayState& state_;
    QButtonGroup* group_;
    QRadioButton* right_;
    QRadioButton* above_;
    QRadioButton* below_;
};

// Start options: values "StartRadio" and "Startview".
class CStartOptions : public QDialog {
    Q_OBJECT
public:
    explicit CStartOptions(QWidget* parent = nullptr);

    QCheckBox* startRadioBox() const { return startRadio_; }
    QRadioButton* textModeButton() const { return textMode_; }
    QRadioButton* mapModeButton() const { return mapMode_; }
    QRadioButton* replayModeButton() const { return replayMode_; }

private:
    void initDialog();
    void OnOK();

    QCheckBox* startRadio_;
    QButtonGroup* group_;
    QRadioButton* textMode_;
    QRadioButton* mapMode_;
    QRadioButton* replayMode_;
};
