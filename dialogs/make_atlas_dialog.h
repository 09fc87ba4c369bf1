#pragma once
#include "atlas/atlas_maker.h"

#include <QDialog>

#include <atomic>
#include <mutex>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QThread;
class QTimer;

// Trekbuddy -> "Make atlas...": the choices of aerovane-cli make-atlas. The
// atlas is made on a thread of its own while the window stays live, with a
// progress bar and Cancel; when it is done the dialog offers to make it the
// default atlas folder.
class CDialogMakeAtlas : public QDialog {
    Q_OBJECT
public:
    explicit CDialogMakeAtlas(QWidget* parent = nullptr);
    ~CDialogMakeAtlas() override;

    QLineEdit* folderEdit() const { return folderEdit_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    QDoubleSpinBox* north() const { return north_; }
    QDoubleSpinBox* south() const { return south_; }
    QDoubleSpinBox* west() const { return west_; }
    QDoubleSpinBox* east() const { return east_; }
    QSpinBox* zoomFrom() const { return zoomFrom_; }
    QSpinBox* zoomTo() const { return zoomTo_; }
    QRadioButton* offlineButton() const { return offline_; }
    QRadioButton* sourceButton() const { return fromServer_; }
    QLineEdit* sourceEdit() const { return sourceEdit_; }
    QPushButton* makeButton() const { return make_; }
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    bool running() const { return worker_ != nullptr; }
    // The request the fields describe.
    AtlasRequest request() const;

protected:
    void reject() override;

private:
    void OnMake();
    void OnCancel();
    void OnFinished();

    QLineEdit* folderEdit_;
    QLineEdit* nameEdit_;
    QDoubleSpinBox *north_, *south_, *west_, *east_;
    QSpinBox *zoomFrom_, *zoomTo_;
    QRadioButton *offline_, *fromServer_;
    QLineEdit* sourceEdit_;
    QComboBox* format_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton *make_, *cancel_;

    QThread* worker_ = nullptr;
    QTimer* poll_;
    AtlasRequest running_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<qint64> done_{0}, total_{0};
    std::mutex resultLock_;
    AtlasResult result_; // written by the worker as it ends, read by the window thread after that
};
