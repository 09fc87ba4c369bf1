#pragma once
#include <QComboBox>
#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

// An id box that fills itself from the attached USB devices when its list
// drops down.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToDropDown();
};

// "Brother firmware": send a firmware file to a Brother printer in
// maintenance mode over USB. The transfer runs off the window thread.
class CBrotherFirmware : public QDialog {
    Q_OBJECT
public:
    explicit CBrotherFirmware(QWidget* parent = nullptr);

    QLineEdit* fileEdit() const { return fileEdit_; }
    QComboBox* vendorBox() const { return vendor_; }
    QComboBox* productBox() const { return product_; }
    QComboBox* endpointBox() const { return endpoint_; }
    QPushButton* sendButton() const { return send_; }

    // Replaces the file-open dialog (tests); an empty function restores it.
    void setFileChooser(std::function<QString()> chooser) { chooseFile_ = std::move(chooser); }

    void OnSend();
    // A drop-down of the vendor (true) or product (false) id box.
    void OnDropDownIds(bool vendorBox);

signals:
    void sendDone();

public slots:
    void reject() override;

private:
    void OnBrowse();

    QLineEdit* fileEdit_;
    DropDownComboBox* vendor_;
    DropDownComboBox* product_;
    QComboBox* endpoint_;
    QPushButton* send_;
    std::function<QString()> chooseFile_;
    bool busy_ = false;
};
