/*
 * Four option dialogs. Each one calls Settings::createKey before reading or writing a stored
 * value, fills its widgets from the store in its constructor, and writes them back when OK is
 * pressed. Problems are shown with showAppMessage, using the message pieces in the anonymous
 * namespace. A message raised while a dialog is still being built goes to the caller's parent
 * widget, because the dialog has not been shown yet. Radio choices come from radioGroupBox, whose
 * button ids equal the stored values, so a checked id is written as it is. The label-position
 * dialog also sets the shared DisplayState, both when it opens and on OK.
 */
#include "dialogs/settings_dialogs.h"

#include "widgets/dialog_support.h"
#include "ui/display_state.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/strings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

#include <initializer_list>
#include <utility>

namespace {

// Message pieces, joined as the program has always joined them.
const QString kCreateKeyError = QStringLiteral("An error occurred creating the registry key\n");
// Ends in a newline so that the key path which follows starts on a line of its own.
const QString kHkcu = QStringLiteral("HKEY_CURRENT_USER\n");
const QString kFirstRunHint =
    QStringLiteral("This message might appear if this is the first time you have run the program.");

// Joins the pieces in a fixed order: error line, hive line, key path, then hint. Each creation
// path below ends in two newlines, so the hint stands as a separate paragraph.
QString createKeyMessage(const QString& creationPath)
{
    return kCreateKeyError + kHkcu + creationPath + kFirstRunHint;
}

// Stores one DWORD value; a failed write is reported with its error code,
// the value's name and its place in the store.
void writeDwordReporting(const QString& name, uint32_t value, QWidget* parent)
{
    // Nothing is shown on success. On failure the message opens with the store's last error code
    // in hex (error 5 reads "0x5"), followed by the setting's name and its full key path.
    if (Settings::writeDword(name, value))
        return;
    showAppMessage(QString::asprintf("0x%x", Settings::lastWriteError())
                       + QStringLiteral("\nAn error occurred writing the %1 setting to the registry.\n").arg(name)
                       + kHkcu + QStringLiteral("Software\\NAVRO\\") + name,
                   parent);
}

// One creation path per stored value, used only to build the message shown when the key cannot be
// created.
const QString kAtlasFolderCreationPath = QStringLiteral("Software\\NAVRO\\AtlasFolder\n\n");
const QString kAtlasZoomCreationPath = QStringLiteral("Software\\NAVRO\\AtlasZoom\n\n");
const QString kStartRadioCreationPath = QStringLiteral("Software\\NAVRO\\StartRadio\n\n");
const QString kStartviewCreationPath = QStringLiteral("Software\\NAVRO\\Startview\n\n");

// Shown when the key opens but the folder value cannot be read, which leaves the edit empty.
const QString kAtlasFolderUnreadable = QStringLiteral(
    "Unable read the Trekbuddy folder name from the registry.\n\n The registry key\nHKEY_CURRENT_USER\n"
    ",Software\\NAVRO\\AtlasFolder\ncould not be opened.\n\n"
    "This message will stop appearing once you have set the Default Atlas Folder.\n");
const QString kAtlasZoomUnreadable = QStringLiteral("Unable read the Atlas zoom level from the registry.");

// A titled group of radio buttons, one under the other; in `group` each
// button's id is its position, which is also the value it stands for.
QGroupBox* radioGroupBox(const QString& title, std::initializer_list<QString> texts, QButtonGroup* group,
                         QWidget* parent)
{
    // Ids count up from 0 in the order the texts are given. For example, {"Right","Above","Below"}
    // yields ids 0, 1 and 2, so group->button(1) is "Above". Each caller passes a fresh group, so
    // the ids do not clash.
    auto* box = new QGroupBox(title, parent);
    auto* boxLayout = new QVBoxLayout(box);
    int id = 0;
    for (const QString& text : texts) {
        auto* radio = new QRadioButton(text, box);
        boxLayout->addWidget(radio);
        group->addButton(radio, id++);
    }
    return box;
}

} // namespace

// ---------------------------------------------------------------------------
// Default atlas folder

CAtlasFolder::CAtlasFolder(std::function<void()> viewMap, QWidget* parent)
    : QDialog(parent), viewMap_(std::move(viewMap))
{
    setWindowTitle(QStringLiteral("Default Trekbuddy atlas folder"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(QStringLiteral("Choose the default Trekbuddy atlas folder."), this));
    layout->addWidget(wrappedLabel(
        QStringLiteral("This is the folder that contains the set of level folders.  The level folder have names "
                       "that end in the zoom level.  i.e. Reading 11, Reading 12 etc. "),
        this));

    // pathRow is given folderEdit_ and browse to fill in; both are used by the connects below.
    QPushButton* browse = nullptr;
    layout->addLayout(pathRow(this, QStringLiteral("folderEdit"), folderEdit_, browse));
    layout->addStretch(1);

    const FolderButtonRow buttons =
        folderButtonRow(this, QStringLiteral("Apply and view map"), QStringLiteral("applyButton"));
    layout->addLayout(buttons.row);

    connect(browse, &QPushButton::clicked, this, &CAtlasFolder::OnBrowse);
    connect(buttons.webHelp, &QPushButton::clicked, this, &CAtlasFolder::OnWebHelp);
    connect(buttons.openFolder, &QPushButton::clicked, this, &CAtlasFolder::OnOpenCurrentFolder);
    connect(buttons.action, &QPushButton::clicked, this, &CAtlasFolder::OnApplyAndViewMap);
    connect(buttons.ok, &QPushButton::clicked, this, &CAtlasFolder::OnOK);

    resizeInDialogUnits(this, 507, 149);

    // If the key cannot be created, the edit stays empty and the dialog still opens.
    if (!Settings::createKey()) {
        showAppMessage(createKeyMessage(kAtlasFolderCreationPath), parent);
        return;
    }
    // The folder is read whole, however long; what "OK" saves reads back.
    const std::optional<QString> folder = Settings::readString(QStringLiteral("AtlasFolder"));
    if (!folder)
        showAppMessage(kAtlasFolderUnreadable, parent);
    else
        folderEdit_->setText(*folder);
}

void CAtlasFolder::OnBrowse()
{
    // An empty result from ChooseFolder leaves the edit as it was.
    const QString folder = ChooseFolder();
    if (!folder.isEmpty())
        folderEdit_->setText(folder);
}

void CAtlasFolder::OnOpenCurrentFolder()
{
    // Opens whatever the edit holds now, even if it has not been saved.
    openWithShell(QUrl::fromLocalFile(folderEdit_->text()));
}

void CAtlasFolder::OnWebHelp()
{
    openHelpPage(QString::fromUtf8(Strings::HelpAtlasPage), this);
}

// Checks the length, then writes. Both OK and "Apply and view map" call it, so both apply the same
// limit.
bool CAtlasFolder::saveFolder()
{
    // No folder path can be this long: saying so beats storing a path that
    // cannot work (the dialog stays open for a shorter one).
    const qsizetype bytes = folderEdit_->text().toUtf8().size();
    // The limit counts UTF-8 bytes, not characters. Where PATH_MAX is 4096, a path of 4095 bytes
    // passes and 4096 is refused. A path of 2100 characters, each two bytes in UTF-8, is refused
    // even though it is shorter than the limit in characters.
    if (bytes >= PATH_MAX) {
        showAppMessage(QStringLiteral("The atlas folder path is too long (%1 characters).\n"
                                      "A folder path can have at most %2 bytes.\n\nThe atlas folder was not changed.")
                           .arg(folderEdit_->text().size())
                           .arg(PATH_MAX - 1),
                       this);
        return false;
    }
    // Failures here have never been reported.
    if (Settings::createKey())
        Settings::writeString(QStringLiteral("AtlasFolder"), folderEdit_->text());
    // True even when the key could not be created, so the dialog still closes.
    return true;
}

void CAtlasFolder::OnOK()
{
    if (saveFolder())
        accept();
}

void CAtlasFolder::OnApplyAndViewMap()
{
    // Saving comes first, so the map is shown with the new folder. A refused path leaves the
    // dialog open and shows no map.
    if (!saveFolder())
        return;
    // The view's own "Map" command switches the mode, sets the title and
    // enters the map view.
    if (viewMap_)
        viewMap_();
    accept();
}

// ---------------------------------------------------------------------------
// Atlas zoom level

CAtlasZoom::CAtlasZoom(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Choose a layer display zoom."));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(QStringLiteral("Choose a layer display zoom.  0 to 17.  A typical value would be "
                                                  "13.\nOnly layers that exist in the atlas can be displayed."),
                                   this));
    layout->addWidget(wrappedLabel(QStringLiteral("On your disk the last two digits of the atlas folder names "
                                                  "indicate the zoom level of that set of map tiles."),
                                   this));

    auto* zoomRow = new QHBoxLayout;
    zoomEdit_ = new QLineEdit(this);
    zoomEdit_->setObjectName(QStringLiteral("IDC_EDIT_ATLAS_ZOOM"));
    // Wide enough for about twelve average characters.
    zoomEdit_->setMaximumWidth(fontMetrics().averageCharWidth() * 12);
    // Sends the edit's key presses through eventFilter, so Up and Down can step the value.
    zoomEdit_->installEventFilter(this);
    auto* spinColumn = new QVBoxLayout;
    spinColumn->setSpacing(0);
    spinUp_ = new QToolButton(this);
    spinUp_->setObjectName(QStringLiteral("spinUp"));
    spinUp_->setArrowType(Qt::UpArrow);
    // Holding an arrow button repeats its click, stepping the value until it is released.
    spinUp_->setAutoRepeat(true);
    spinDown_ = new QToolButton(this);
    spinDown_->setObjectName(QStringLiteral("spinDown"));
    spinDown_->setArrowType(Qt::DownArrow);
    spinDown_->setAutoRepeat(true);
    // Each arrow is half the edit's height, so the two stacked arrows match the edit.
    const int arrowHeight = zoomEdit_->sizeHint().height() / 2;
    spinUp_->setFixedHeight(arrowHeight);
    spinDown_->setFixedHeight(arrowHeight);
    spinColumn->addWidget(spinUp_);
    spinColumn->addWidget(spinDown_);
    zoomRow->addWidget(zoomEdit_);
    zoomRow->addLayout(spinColumn);
    zoomRow->addStretch(1);
    layout->addLayout(zoomRow);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* webHelp = button(QStringLiteral("Web help"), this, QStringLiteral("webHelpButton"));
    auto [ok, cancel] = okCancelButtons(this);
    buttons->addWidget(webHelp);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(spinUp_, &QToolButton::clicked, this, [this] { spin(+1); });
    connect(spinDown_, &QToolButton::clicked, this, [this] { spin(-1); });
    connect(webHelp, &QPushButton::clicked, this, &CAtlasZoom::OnWebHelp);
    connect(ok, &QPushButton::clicked, this, &CAtlasZoom::OnOK);

    resizeInDialogUnits(this, 294, 133);

    if (!Settings::createKey()) {
        showAppMessage(createKeyMessage(kAtlasZoomCreationPath), parent);
        return;
    }
    const std::optional<uint32_t> zoom = Settings::readDword(QStringLiteral("AtlasZoom"));
    if (!zoom)
        showAppMessage(kAtlasZoomUnreadable, parent);
    else
        zoomEdit_->setText(QString::number(*zoom & 0xffffu));
}

void CAtlasZoom::spin(int direction)
{
    // The edit is read as the spin control has always read it: 29 characters.
    const int v = dialogTextToInt(zoomEdit_->text().left(29));
    int result = v;
    // Going up stops at INT_MAX. Going down stops at 0: from 1 it gives 0, and from 0 it stays 0.
    // A negative value such as -3 is left as it is on a down step, and rises to -2 on an up step.
    if (direction > 0)
        result = v < INT_MAX ? v + 1 : v;
    else if (v > 0)
        result = v - 1;
    zoomEdit_->setText(QString::number(result));
}

bool CAtlasZoom::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys in the edit work the spin control.
    if (watched == zoomEdit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up) {
            spin(+1);
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            spin(-1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CAtlasZoom::OnWebHelp()
{
    openHelpPage(QString::fromUtf8(Strings::HelpAtlasPage), this);
}

void CAtlasZoom::OnOK()
{
    // No upper limit: the text's "0 to 17" is advice. Failures are not reported.
    if (Settings::createKey()) {
        // A negative entry is stored as 0; any value above 17 is stored as typed. The dialog
        // closes whether or not the key could be created.
        const int zoom = dialogTextToInt(zoomEdit_->text());
        Settings::writeDword(QStringLiteral("AtlasZoom"), static_cast<uint32_t>(zoom < 0 ? 0 : zoom));
    }
    accept();
}

// ---------------------------------------------------------------------------
// Label position

CLabelposition::CLabelposition(DisplayState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setWindowTitle(QStringLiteral("Aerovane label positions"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        wrappedLabel(QStringLiteral("Select where the aircraft labels appear in relation to the aircraft icons"), this));
    group_ = new QButtonGroup(this);
    layout->addWidget(radioGroupBox(QStringLiteral("Label Position"),
                                    {QStringLiteral("Right"), QStringLiteral("Above"), QStringLiteral("Below")},
                                    group_, this));
    // Ids 0, 1 and 2 are Right, Above and Below. These are also the stored values and the values
    // put in state_.LabelPosition.
    right_ = qobject_cast<QRadioButton*>(group_->button(0));
    above_ = qobject_cast<QRadioButton*>(group_->button(1));
    below_ = qobject_cast<QRadioButton*>(group_->button(2));
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto [ok, cancel] = okCancelButtons(this);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CLabelposition::OnOK);

    resizeInDialogUnits(this, 307, 139);

    // The stored position takes effect on opening, even if the dialog is
    // then cancelled.
    state_.LabelPosition = 0;
    if (!Settings::createKey())
        return;
    const std::optional<uint32_t> stored = Settings::readDword(QStringLiteral("LabelPosition"));
    // Stored 1 checks Above, stored 2 checks Below; 0, 7 or a missing value checks Right.
    if (stored && *stored == 1) {
        above_->setChecked(true);
        state_.LabelPosition = 1;
    } else if (stored && *stored == 2) {
        below_->setChecked(true);
        state_.LabelPosition = 2;
    } else {
        right_->setChecked(true);
    }
}

void CLabelposition::OnOK()
{
    if (!Settings::createKey()) {
        showAppMessage(kCreateKeyError + kHkcu + QStringLiteral("Software\\NAVRO\\LabelPosition"), parentWidget());
    } else {
        // checkedId is -1 when no button is checked, which is stored as 0 (Right).
        const int checked = group_->checkedId();
        const uint32_t value = checked < 0 ? 0u : static_cast<uint32_t>(checked);
        // The shared state changes before the write, so the new position is used even if the write
        // then fails. If the key cannot be created, the state keeps its value from opening.
        state_.LabelPosition = static_cast<int32_t>(value);
        writeDwordReporting(QStringLiteral("LabelPosition"), value, parentWidget());
    }
    accept();
}

// ---------------------------------------------------------------------------
// Start options

CStartOptions::CStartOptions(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Aerovane Start options"));

    auto* layout = new QVBoxLayout(this);
    startRadio_ = new QCheckBox(QStringLiteral(" - Start radio"), this);
    layout->addWidget(startRadio_);
    group_ = new QButtonGroup(this);
    layout->addWidget(radioGroupBox(QStringLiteral("Startup view mode"),
                                    {QStringLiteral(" - Text mode, list the aircraft."),
                                     QStringLiteral(" - Map mode, show the aircraft on a map."),
                                     QStringLiteral(" - Replay mode, replay the aircraft on a map.")},
                                    group_, this));
    textMode_ = qobject_cast<QRadioButton*>(group_->button(0));
    mapMode_ = qobject_cast<QRadioButton*>(group_->button(1));
    replayMode_ = qobject_cast<QRadioButton*>(group_->button(2));
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto [ok, cancel] = okCancelButtons(this);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CStartOptions::OnOK);

    resizeInDialogUnits(this, 353, 164);
    initDialog();
}

// StartRadio and Startview each get their own createKey call and message. The first failing does
// not stop the second.
void CStartOptions::initDialog()
{
    if (!Settings::createKey()) {
        showAppMessage(createKeyMessage(kStartRadioCreationPath), parentWidget());
    } else {
        // Without a "StartRadio" value the dialog has never been confirmed;
        // it opens with nothing checked.
        const std::optional<uint32_t> startRadio = Settings::readDword(QStringLiteral("StartRadio"));
        // A missing StartRadio ends the read here, so Startview is not read and no view is
        // checked, even if one is stored.
        if (!startRadio)
            return;
        if (*startRadio != 0)
            startRadio_->setChecked(true);
    }

    if (!Settings::createKey()) {
        showAppMessage(createKeyMessage(kStartviewCreationPath), parentWidget());
        return;
    }
    const std::optional<uint32_t> startView = Settings::readDword(QStringLiteral("Startview"));
    // Only 0, 1 and 2 match buttons; a larger stored value leaves every view unchecked.
    if (startView && *startView <= 2)
        group_->button(static_cast<int>(*startView))->setChecked(true);
}

void CStartOptions::OnOK()
{
    // Checked is stored as 1 and unchecked as 0, which matches the non-zero test used when the
    // value is read back.
    const uint32_t startRadio = startRadio_->isChecked() ? 1u : 0u;
    if (!Settings::createKey()) {
        showAppMessage(createKeyMessage(kStartRadioCreationPath), parentWidget());
    } else {
        writeDwordReporting(QStringLiteral("StartRadio"), startRadio, parentWidget());
    }

    // The view is written even when the StartRadio key failed. Each write reports its own failure.
    if (!Settings::createKey()) {
        showAppMessage(createKeyMessage(kStartviewCreationPath), parentWidget());
    } else {
        const int checked = group_->checkedId();
        // With no view checked, 0 (text mode) is stored. The dialog closes after both attempts,
        // whatever their results.
        const uint32_t startView = checked < 0 ? 0u : static_cast<uint32_t>(checked);
        writeDwordReporting(QStringLiteral("Startview"), startView, parentWidget());
    }
    accept();
}

