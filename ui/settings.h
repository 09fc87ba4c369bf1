#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include <QSettings>

#include "tracking/receiver_location.h"

// The user's settings, kept per user under the key "Software\NAVRO" with the
// value names and types the program has always used: 32-bit DWORD values and
// string values. A value of the wrong type reads as absent.
namespace Settings {

std::optional<uint32_t> readDword(const QString& name);
bool writeDword(const QString& name, uint32_t value);
std::optional<QString> readString(const QString& name);
bool writeString(const QString& name, const QString& value);

// Options → "Extra sensitivity": the sensitive demodulator from the next
// radio start on (DWORD "ExtraSensitivity", 1 on, absent or 0 off).
bool extraSensitivity();
bool setExtraSensitivity(bool on);

// Options -> "Network outputs": serving AVR, BaseStation and Beast to other
// programs while the radio or a feed runs (DWORD "NetOutputs" 1 on; string
// "NetBindAddress"; DWORDs "NetAvrPort", "NetSbsPort", "NetBeastPort", 0 for
// an output that is off).
struct NetOutputSettings {
    bool enabled = false;
    QString bindAddress = QStringLiteral("127.0.0.1");
    uint32_t avrPort = 30002;
    uint32_t sbsPort = 30003;
    uint32_t beastPort = 30005;
};
NetOutputSettings netOutputs();
bool setNetOutputs(const NetOutputSettings& settings);

// Radio -> "Take a feed": the HOST:PORT last taken (string "FeedSource").
QString feedSource();
bool setFeedSource(const QString& source);

// Options -> "Receiver location...": where the antenna is (strings
// "ReceiverLatitude" and "ReceiverLongitude" in decimal degrees, string
// "ReceiverName"); nothing while no valid location is set.
std::optional<ReceiverLocation> receiverLocation();
bool setReceiverLocation(const ReceiverLocation& location);

// Options -> "History...": whether the receiving keeps a history (DWORD
// "HistoryOn", absent: on), the store's file (string "HistoryFile", absent
// or empty: the default in the user's data folder) and the days kept
// (DWORD "HistoryDays", absent: 30; 0 keeps everything).
struct HistorySettings {
    bool enabled = true;
    QString file;
    uint32_t daysKept = 30;
};
HistorySettings history();
bool setHistory(const HistorySettings& settings);

// Whether the key exists at all (a first run has none).
bool keyExists();

// Creates or opens the key for reading and writing; false when the store
// cannot be opened. The dialogs report this before they touch any value.
bool createKey();

// Error code of the last failed write (0 after a successful one), in the
// numbering the program's messages have always shown ("0x%x").
uint32_t lastWriteError();

// Tests point the store at a file of their own; an empty path restores the
// per-user store.
void setStoreFileForTests(const QString& path);

// The shell's own state (recent files, toolbar and status bar), kept per user
// apart from the program's settings under "Local AppWizard-Generated
// Applications/Vosk"; while tests use a store file, "Vosk.conf" beside it.
std::unique_ptr<QSettings> openFrameState();

} // namespace Settings
