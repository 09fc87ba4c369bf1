#pragma once
#include <QDialog>

// The About box: program name and version, what it does, where to find it
// and what it needs to run.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
