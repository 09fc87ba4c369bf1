#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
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
// AVR, or of several, one per line ("HOST:PORT NAME" names one), merged into
// one table. Stored in the settings on OK.
class CFeedDialog : public QDialog {
    Q_OBJECT
public:
    struct Source {
        QString host;
        uint16_t port = 0;
        QString name; // empty: none given
    };

    explicit CFeedDialog(QWidget* parent = nullptr);

    QPlainTextEdit* sourceEdit() const { return source_; }
    QLabel* problemLabel() const { return problem_; }
    // The sources once accepted, in the order given; host() and port() are
    // the first one's.
    const QList<Source>& sources() const { return sources_; }
    QString host() const { return sources_.isEmpty() ? QString() : sources_.front().host; }
    uint16_t port() const { return sources_.isEmpty() ? 0 : sources_.front().port; }

    void accept() override;

private:
    QPlainTextEdit* source_;
    QLabel* problem_;
    QList<Source> sources_;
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
