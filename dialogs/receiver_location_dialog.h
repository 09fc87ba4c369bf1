#pragma once
#include "tracking/receiver_location.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// Options -> "Receiver location...": where the antenna is, in decimal
// degrees, and a name for it. Stored in the settings on OK; a latitude or
// longitude that is not a number or out of range is refused with a reason.
class CReceiverLocationDialog : public QDialog {
    Q_OBJECT
public:
    explicit CReceiverLocationDialog(QWidget* parent = nullptr);

    QLineEdit* latitudeEdit() const { return latitude_; }
    QLineEdit* longitudeEdit() const { return longitude_; }
    QLineEdit* nameEdit() const { return name_; }
    QLabel* problemLabel() const { return problem_; }
    // The location once accepted.
    const ReceiverLocation& location() const { return location_; }

    void accept() override;

private:
    QLineEdit* latitude_;
    QLineEdit* longitude_;
    QLineEdit* name_;
    QLabel* problem_;
    ReceiverLocation location_;
};
