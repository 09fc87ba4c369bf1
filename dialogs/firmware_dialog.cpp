/*
 * Dialog that sends a chosen firmware file to a USB printer. The user picks the file, hex vendor
 * and product ids and an endpoint number, and Send passes a SendRequest to firmware::send while
 * the dialog's controls are disabled. Dropping down an id box refills the id boxes from the
 * attached devices. USB messages are shown through the window thread. busy_ marks a running send
 * and holds off both a second send and closing.
 */
#include "dialogs/firmware_dialog.h"

#include "widgets/background_work.h"
#include "widgets/dialog_support.h"
#include "ui/shell_services.h"
#include "tools/firmware_sender.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

void DropDownComboBox::showPopup()
{
    // Emitted before the popup opens, so listeners can refill the list it shows.
    emit aboutToDropDown();
    QComboBox::showPopup();
}

namespace {

void showUsbMessage(const std::string& text, QWidget* parent)
{
    // Messages can come from the transfer, which runs off the window thread, so showing them is
    // handed to the window thread.
    runOnWindowThread([&] { showAppMessage(QString::fromStdString(text), parent); });
}

} // namespace

CBrotherFirmware::CBrotherFirmware(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Brother firmware"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(
        QStringLiteral("Send a Brother firmware file to a printer connected with the WINUSB driver and in "
                       "mainitenance mode.  This is test software it may or may not work.  Use at your own risk."),
        this));
    layout->addWidget(wrappedLabel(QStringLiteral("Your firmware file"), this));
    QPushButton* browse = nullptr;
    layout->addLayout(pathRow(this, QStringLiteral("fileEdit"), fileEdit_, browse));
    layout->addWidget(wrappedLabel(
        QStringLiteral("Select your firmware file and click the Send button to send your firmware file.\nWhen done "
                       "click OK or Cancel to close this dialog."),
        this));

    auto* ids = new QGridLayout;
    vendor_ = new DropDownComboBox(this);
    vendor_->setObjectName(QStringLiteral("vendorBox"));
    product_ = new DropDownComboBox(this);
    product_->setObjectName(QStringLiteral("productBox"));
    endpoint_ = new QComboBox(this);
    endpoint_->setObjectName(QStringLiteral("endpointBox"));
    for (QComboBox* box : {static_cast<QComboBox*>(vendor_), static_cast<QComboBox*>(product_), endpoint_}) {
        // Editable with NoInsert: the user can type an id that is not listed, and typed text is
        // never added as an item.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(fontMetrics().averageCharWidth() * 20);
    }
    vendor_->addItem(QStringLiteral("04f9"));
    product_->addItem(QStringLiteral("0152"));
    for (int i = 0; i <= 15; ++i)
        endpoint_->addItem(QString::number(i));
    ids->addWidget(new QLabel(QStringLiteral("Printer VID (Vendors ID)"), this), 0, 0);
    ids->addWidget(vendor_, 0, 1);
    ids->addWidget(new QLabel(QStringLiteral("Printer PID (Part ID)"), this), 0, 2);
    ids->addWidget(product_, 0, 3);
    ids->addWidget(new QLabel(QStringLiteral("Endpoint number"), this), 1, 0);
    ids->addWidget(endpoint_, 1, 1);
    // Stretching the empty fifth column keeps the id boxes packed to the left.
    ids->setColumnStretch(4, 1);
    layout->addLayout(ids);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    send_ = button(QStringLiteral("Send"), this, QStringLiteral("sendButton"));
    auto [ok, cancel] = okCancelButtons(this);
    // Send is the default button, so Enter sends.
    send_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(send_);
    buttons->addSpacing(40);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &CBrotherFirmware::OnBrowse);
    connect(send_, &QPushButton::clicked, this, &CBrotherFirmware::OnSend);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(vendor_, &DropDownComboBox::aboutToDropDown, this, [this] { OnDropDownIds(true); });
    connect(product_, &DropDownComboBox::aboutToDropDown, this, [this] { OnDropDownIds(false); });

    resizeInDialogUnits(this, 627, 239);
}

void CBrotherFirmware::OnBrowse()
{
    QString file;
    // A chooser set through setFileChooser replaces the file dialog. An empty result, as from a
    // cancelled choice, leaves the path as it was.
    if (chooseFile_)
        file = chooseFile_();
    else
        // "All files" means every file here, with or without a dot.
        file = QFileDialog::getOpenFileName(this, QStringLiteral("Browse"), QDir::rootPath(),
                                            QStringLiteral("All files *.* (*)"));
    if (!file.isEmpty())
        fileEdit_->setText(file);
}

void CBrotherFirmware::OnDropDownIds(bool vendorBox)
{
    // Only the box dropped down is emptied; its typed text stays.
    QComboBox* dropped = vendorBox ? static_cast<QComboBox*>(vendor_) : static_cast<QComboBox*>(product_);
    const QString text = dropped->currentText();
    dropped->clear();
    dropped->setEditText(text);
    const auto devices = firmware::attachedDevices([this](const std::string& m) { showUsbMessage(m, this); });
    // Each device's ids go in at index k, in the order attachedDevices returns them, as lower-case
    // hex without leading zeros: 0x1a shows as "1a". In the box that was not cleared, they land
    // ahead of its existing items.
    for (size_t k = 0; k < devices.size(); ++k) {
        vendor_->insertItem(int(k), QString::asprintf("%x", devices[k].vendorId));
        product_->insertItem(int(k), QString::asprintf("%x", devices[k].productId));
    }
}

void CBrotherFirmware::OnSend()
{
    // Returns at once while a send is running, so a second click does nothing.
    if (busy_)
        return;
    firmware::SendRequest request;
    // Each box's text is cut to 49 characters before it is parsed. The file name is converted with
    // QFile::encodeName into the local 8-bit file-name encoding.
    request.vendorId = firmware::parseHexId(vendor_->currentText().left(49).toStdString());
    request.productId = firmware::parseHexId(product_->currentText().left(49).toStdString());
    request.file = std::filesystem::path(QFile::encodeName(fileEdit_->text()).toStdString());
    request.endpoint = dialogTextToInt(endpoint_->currentText().left(49));

    busy_ = true;
    // The lambda holds request by reference, so the work must be finished when
    // runWithControlsDisabled returns. Only then is busy_ cleared and sendDone emitted.
    runWithControlsDisabled(
        this, [&] { firmware::send(request, [this](const std::string& m) { showUsbMessage(m, this); }); });
    busy_ = false;
    emit sendDone();
}

void CBrotherFirmware::reject()
{
    // Closing waits for a running transfer to end (at most its time limit).
    if (!busy_)
        QDialog::reject();
}
