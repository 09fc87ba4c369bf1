/*
 * Lets the user enter the receiver's latitude, longitude and name, prefilled from
 * Settings::receiverLocation when one is stored. accept checks both coordinates with degrees,
 * shows the first problem in a red label and keeps the dialog open, and otherwise stores the
 * location through Settings::setReceiverLocation before closing. location_ is filled before the
 * store is tried, and a failed store keeps the dialog open with its own message.
 */
#include "dialogs/receiver_location_dialog.h"

#include "ui/settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A number within [low, high], with a dot or a comma as the decimal mark.
std::optional<double> degrees(const QString& text, double low, double high)
{
    QString t = text.trimmed();
    // A comma mark becomes a dot, so "51,4775" parses as 51.4775; text holding both marks, as
    // "1,234.5", becomes "1.234.5" and fails.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    // Bounds are inclusive, so exactly 90 passes; the negated test also rejects NaN, since every
    // comparison with it is false.
    if (!ok || !(value >= low && value <= high))
        return std::nullopt;
    return value;
}

} // namespace

CReceiverLocationDialog::CReceiverLocationDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Receiver location"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Where the receiver's antenna is, in decimal degrees (north and east "
                                                "positive). The map marks it with range rings, and the details give "
                                                "each aircraft's distance and bearing from it."),
                                 this));
    const std::optional<ReceiverLocation> stored = Settings::receiverLocation();
    auto* form = new QFormLayout;
    // Stored values show with six decimals; with nothing stored the fields start empty and show
    // their placeholders.
    latitude_ = new QLineEdit(stored ? QString::number(stored->lat, 'f', 6) : QString(), this);
    latitude_->setObjectName(QStringLiteral("latitude"));
    latitude_->setPlaceholderText(QStringLiteral("for example 51.4775"));
    longitude_ = new QLineEdit(stored ? QString::number(stored->lon, 'f', 6) : QString(), this);
    longitude_->setObjectName(QStringLiteral("longitude"));
    longitude_->setPlaceholderText(QStringLiteral("for example -0.4614"));
    name_ = new QLineEdit(stored ? QString::fromStdString(stored->name) : QString(), this);
    name_->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Latitude:"), latitude_);
    form->addRow(QStringLiteral("Longitude:"), longitude_);
    form->addRow(QStringLiteral("Name:"), name_);
    layout->addLayout(form);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    problem_->setWordWrap(true);
    // Hidden until accept finds a problem.
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CReceiverLocationDialog::accept()
{
    const auto lat = degrees(latitude_->text(), -90, 90);
    const auto lon = degrees(longitude_->text(), -180, 180);
    QString problem;
    // Only the first problem is shown: latitude is checked before longitude.
    if (!lat)
        problem = QStringLiteral("The latitude must be a number of degrees from -90 to 90.");
    else if (!lon)
        problem = QStringLiteral("The longitude must be a number of degrees from -180 to 180.");
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        problem_->show();
        return;
    }
    // Set before the store, so location_ holds the new values even when storing fails.
    location_.lat = *lat;
    location_.lon = *lon;
    // The name is trimmed; an empty name is allowed.
    location_.name = name_->text().trimmed().toStdString();
    if (!Settings::setReceiverLocation(location_)) {
        problem_->setText(QStringLiteral("The location could not be stored in the settings."));
        problem_->show();
        return;
    }
    QDialog::accept();
}
