#pragma once
#include <QDialog>

#include <atomic>
#include <functional>

class CTrekbuddy;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Make Pan Image": shows the level's tile counts and makes its pan.jpg. The
// picture is made off the window thread; Cancel stops it and leaves any
// earlier pan.jpg as it was.
class CDialogMakePanFile : public QDialog {
    Q_OBJECT
public:
    // `levelFolder`: the folder the picture is made for, whatever the edit
    // shows later.
    explicit CDialogMakePanFile(const QString& levelFolder, QWidget* parent = nullptr);

    QLabel* countLabel() const { return count_; }
    QLabel* infoLabel() const { return info_; }
    QLineEdit* folderEdit() const { return folderEdit_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool making() const { return making_; }

    void OnCreatePanFile();

signals:
    void makingDone();

public slots:
    void reject() override;

private:
    void OnBrowse();
    void OnOpenCurrentFolder();
    void OnWebHelp();

    QString levelFolder_;
    QLabel* count_;
    QLabel* info_;
    QLineEdit* folderEdit_;
    QProgressBar* progress_;
    QPushButton* create_;
    QPushButton* cancel_;
    bool making_ = false;
    std::atomic<bool> cancelRequested_{false};
};

// The "Make pan files" command: the dialog for the map's level folder (run
// by `runDialog`), or `message` when there is none.
void OnTrekbuddyMakepanfiles(CTrekbuddy& map, QWidget* parent, const std::function<int(QDialog&)>& runDialog,
                             const std::function<void(const QString&)>& message);
