#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Options -> Network outputs: whether the program serves what it receives
// to other programs, on which address and ports. Stored in the settings on
// OK; they apply from the next radio or feed start on.
class CNetOutputsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNetOutputsDialog(QWidget* parent = nullptr);

    QCheckBox* enabledBox() const { return enabled_; }
    QLineEdit* bindAddressEdit() const { return bindAddress_; }
    QSpinBox* avrPortBox() const { return avrPort_; }
    QSpinBox* sbsPortBox() const { return sbsPort_; }
    QSpinBox* beastPortBox() const { return beastPort_; }
    QLabel* problemLabel() const { return problem_; }

    void accept() override;

private:
    QCheckBox* enabled_;
    QLineEdit* bindAddress_;
    QSpinBox* avrPort_;
    QSpinBox* sbsPort_;
    QSpinBox* beastPort_;
    QLabel* problem_;
};

// Radio -> Take a feed: the HOST:PORT of another receiver serving Beast or
// AVR. Stored in the settings on OK.
class CFeedDialog : public QDialog {
    Q_OBJECT
public:
    explicit CFeedDialog(QWidget* parent = nullptr);

    QLineEdit* sourceEdit() const { return source_; }
    QLabel* problemLabel() const { return problem_; }
    // The source once accepted.
    QString host() const { return host_; }
    uint16_t port() const { return port_; }

    void accept() override;

private:
    QLineEdit* source_;
    QLabel* problem_;
    QString host_;
    uint16_t port_ = 0;
};

// Options -> Web map: whether the program serves a live map and table of
// the aircraft to web browsers, on which address and port. Stored in the
// settings on OK; they apply from the next radio, feed or demo start on.
class CWebMapDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWebMapDialog(QWidget* parent = nullptr);

    QCheckBox* enabledBox() const { return enabled_; }
    QLineEdit* bindAddressEdit() const { return bindAddress_; }
    QSpinBox* portBox() const { return port_; }
    QLabel* problemLabel() const { return problem_; }

    void accept() override;

private:
    QCheckBox* enabled_;
    QLineEdit* bindAddress_;
    QSpinBox* port_;
    QLabel* problem_;
};
