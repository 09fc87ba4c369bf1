#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

// "Import aircraft descriptions": choose a folder of json files and import
// them into Importeddata.csv in the current folder. The import runs off the
// window thread; the dialog stays open for another import.
class CDialogDbImportfromjsonfiles : public QDialog {
    Q_OBJECT
public:
    explicit CDialogDbImportfromjsonfiles(QWidget* parent = nullptr);

    QLineEdit* folderEdit() const { return folderEdit_; }
    QPushButton* importButton() const { return import_; }

    void OnBnClickedImport();

signals:
    // After each import, whatever its end.
    void importDone();

public slots:
    void reject() override;

private:
    void OnBrowse();

    QLineEdit* folderEdit_;
    QPushButton* import_;
    bool busy_ = false;
};
