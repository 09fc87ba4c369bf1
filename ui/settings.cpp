#include "ui/settings.h"
#include "base/hex.h"
#include "history/history_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <memory>
#include <mutex>

// The per-user store is QSettings' native one for organisation "Software" and
// application "NAVRO", so that on Linux the file is ~/.config/Software/NAVRO.conf.
//
// QSettings keeps no value types in its text files, so a DWORD is kept as the
// byte string "dword:xxxxxxxx" (eight hex digits); QSettings writes byte
// strings as @ByteArray(...) and escapes a text value that would look like
// one, so a string can never be taken for a DWORD or the other way round.

namespace Settings {
namespace {

std::mutex storeMutex;
QString storeFile;            // empty: the per-user store
uint32_t lastError = 0;

// Error codes as the messages have always shown them.
constexpr uint32_t kErrorAccessDenied = 0x5;
constexpr uint32_t kErrorBadDatabase = 0x3f1;

// The file QSettings uses for a per-user organisation and application.
QString userStoreFile(const QString& organisation, const QString& application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + organisation + u'/' +
           application + QStringLiteral(".conf");
}

// A value as Qt's text reader would take it apart: escapes decoded (a hex or
// octal escape with all its digits, or with at most four) and quotes gone.
QString unescapedValue(const QByteArray& value, bool shortEscapes)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"')
            continue;
        if (c != '\\' || i + 1 >= value.size()) {
            out += QChar::fromLatin1(c);
            continue;
        }
        const char e = value[++i];
        const bool hex = e == 'x' || e == 'X';
        if (!hex && (e < '0' || e > '7')) {
            out += QChar::fromLatin1(e);
            continue;
        }
        uint32_t code = 0;
        int digits = 0;
        qsizetype j = hex ? i + 1 : i;
        for (; j < value.size() && (!shortEscapes || digits < 4); ++j, ++digits) {
            const char d = value[j];
            const int v = hex ? hexDigitValue(d) : (d >= '0' && d <= '7' ? d - '0' : -1);
            if (v < 0)
                break;
            code = code * (hex ? 16 : 8) + uint32_t(v);
        }
        out += QChar(char16_t(code & 0xffff));
        i = j - 1;
    }
    return out;
}

// Qt reads an "@Variant(...)" value as a binary stream whose length fields it
// trusts: a damaged file can ask for gigabytes and end the program at start.
// This program never stores such values, so lines holding one (as a value or
// an element of a list, however escaped) are dropped from the file before Qt
// reads it.
void dropVariantBlobs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    if (!text.contains("ariant") && !text.contains('\\'))
        return;
    const auto holdsBlob = [](const QByteArray& line) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArray value = line.mid(equals + 1);
        return unescapedValue(value, false).contains(QStringLiteral("@Variant(")) ||
               unescapedValue(value, true).contains(QStringLiteral("@Variant("));
    };
    QByteArray kept;
    bool dropped = false;
    // A line ending in a backslash goes on in the next one: one value.
    QByteArray logical;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        logical += lines[i];
        if (i + 1 < lines.size())
            logical += '\n';
        if ((lines[i].endsWith('\\') || lines[i].endsWith("\\\r")) && i + 1 < lines.size())
            continue;
        if (holdsBlob(logical))
            dropped = true;
        else
            kept += logical;
        logical.clear();
    }
    if (!dropped)
        return;
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size())
        out.commit();
}

std::unique_ptr<QSettings> openStore()
{
    if (storeFile.isEmpty()) {
        dropVariantBlobs(userStoreFile(QStringLiteral("Software"), QStringLiteral("NAVRO")));
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Software"), QStringLiteral("NAVRO"));
    }
    dropVariantBlobs(storeFile);
    return std::make_unique<QSettings>(storeFile, QSettings::IniFormat);
}

// A damaged file (FormatError) still gives every value Qt could read, and
// the next write rewrites it whole; only a store that cannot be reached at
// all is unusable.
bool usable(const QSettings& store) { return store.status() != QSettings::AccessError; }

uint32_t errorCode(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError: return 0;
    case QSettings::AccessError: return kErrorAccessDenied;
    case QSettings::FormatError: return kErrorBadDatabase;
    }
    return kErrorAccessDenied;
}

QByteArray encodeDword(uint32_t value)
{
    return QByteArrayLiteral("dword:") + QByteArray::number(value, 16).rightJustified(8, '0');
}

std::optional<uint32_t> decodeDword(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray bytes = stored.toByteArray();
    if (bytes.size() != 14 || !bytes.startsWith("dword:"))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = bytes.mid(6).toULongLong(&ok, 16);
    if (!ok || value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Writes one value. QSettings keeps the new value in its process-wide cache
// even when the file cannot be written; the old value is put back then, so
// that what is read afterwards is what the file holds.
bool writeValue(const QString& name, const QVariant& value)
{
    auto store = openStore();
    if (store->status() == QSettings::FormatError) {
        // The error of reading a damaged file stays with the object that read
        // it and would hide how the write went. Qt keeps what it read, so a
        // second object starts from it without that error.
        store = openStore();
    }
    if (!usable(*store)) {
        lastError = errorCode(store->status());
        return false;
    }
    const QVariant previous = store->value(name);
    store->setValue(name, value);
    store->sync();
    // FormatError here is still the damaged file's (Qt has rewritten it).
    if (store->status() == QSettings::AccessError) {
        lastError = errorCode(store->status());
        if (previous.isValid())
            store->setValue(name, previous);
        else
            store->remove(name);
        return false;
    }
    lastError = 0;
    return true;
}

} // namespace

std::optional<uint32_t> readDword(const QString& name)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    auto store = openStore();
    if (!usable(*store))
        return std::nullopt;
    return decodeDword(store->value(name));
}

bool writeDword(const QString& name, uint32_t value)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    return writeValue(name, QVariant(encodeDword(value)));
}

std::optional<QString> readString(const QString& name)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    auto store = openStore();
    if (!usable(*store))
        return std::nullopt;
    const QVariant stored = store->value(name);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

bool writeString(const QString& name, const QString& value)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    return writeValue(name, QVariant(value));
}

bool keyExists()
{
    std::lock_guard<std::mutex> lock(storeMutex);
    auto store = openStore();
    return usable(*store) && !store->allKeys().isEmpty();
}

bool createKey()
{
    std::lock_guard<std::mutex> lock(storeMutex);
    auto store = openStore();
    return usable(*store);
}

uint32_t lastWriteError()
{
    std::lock_guard<std::mutex> lock(storeMutex);
    return lastError;
}

void setStoreFileForTests(const QString& path)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    storeFile = path;
}

std::unique_ptr<QSettings> openFrameState()
{
    std::lock_guard<std::mutex> lock(storeMutex);
    if (storeFile.isEmpty()) {
        const QString organisation = QStringLiteral("Local AppWizard-Generated Applications");
        dropVariantBlobs(userStoreFile(organisation, QStringLiteral("Vosk")));
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                           QStringLiteral("Vosk"));
    }
    const QString path = QFileInfo(storeFile).dir().filePath(QStringLiteral("Vosk.conf"));
    dropVariantBlobs(path);
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool extraSensitivity() { return readDword(QStringLiteral("ExtraSensitivity")).value_or(0) != 0; }

bool setExtraSensitivity(bool on)
{
    return createKey() && writeDword(QStringLiteral("ExtraSensitivity"), on ? 1 : 0);
}

NetOutputSettings netOutputs()
{
    NetOutputSettings n;
    n.enabled = readDword(QStringLiteral("NetOutputs")).value_or(0) != 0;
    if (const auto address = readString(QStringLiteral("NetBindAddress")); address && !address->isEmpty())
        n.bindAddress = *address;
    auto port = [](const char* name, uint32_t fallback) {
        const uint32_t v = readDword(QString::fromLatin1(name)).value_or(fallback);
        return v > 65535 ? fallback : v;
    };
    n.avrPort = port("NetAvrPort", n.avrPort);
    n.sbsPort = port("NetSbsPort", n.sbsPort);
    n.beastPort = port("NetBeastPort", n.beastPort);
    return n;
}

bool setNetOutputs(const NetOutputSettings& n)
{
    return createKey() && writeDword(QStringLiteral("NetOutputs"), n.enabled ? 1 : 0) &&
           writeString(QStringLiteral("NetBindAddress"), n.bindAddress) &&
           writeDword(QStringLiteral("NetAvrPort"), n.avrPort) && writeDword(QStringLiteral("NetSbsPort"), n.sbsPort) &&
           writeDword(QStringLiteral("NetBeastPort"), n.beastPort);
}

QString feedSource() { return readString(QStringLiteral("FeedSource")).value_or(QString()); }

bool setFeedSource(const QString& source)
{
    return createKey() && writeString(QStringLiteral("FeedSource"), source);
}

std::optional<ReceiverLocation> receiverLocation()
{
    const std::optional<QString> lat = readString(QStringLiteral("ReceiverLatitude"));
    const std::optional<QString> lon = readString(QStringLiteral("ReceiverLongitude"));
    if (!lat || !lon)
        return std::nullopt;
    std::optional<ReceiverLocation> location = parseReceiverLocation((*lat + QLatin1Char(',') + *lon).toStdString());
    if (location)
        location->name = readString(QStringLiteral("ReceiverName")).value_or(QString()).toStdString();
    return location;
}

bool setReceiverLocation(const ReceiverLocation& location)
{
    return createKey() &&
           writeString(QStringLiteral("ReceiverLatitude"), QString::number(location.lat, 'f', 6)) &&
           writeString(QStringLiteral("ReceiverLongitude"), QString::number(location.lon, 'f', 6)) &&
           writeString(QStringLiteral("ReceiverName"), QString::fromStdString(location.name));
}

HistorySettings history()
{
    HistorySettings h;
    h.enabled = readDword(QStringLiteral("HistoryOn")).value_or(1) != 0;
    h.file = readString(QStringLiteral("HistoryFile")).value_or(QString());
    if (h.file.isEmpty())
        h.file = QString::fromStdString(defaultHistoryPath());
    h.daysKept = readDword(QStringLiteral("HistoryDays")).value_or(30);
    return h;
}

bool setHistory(const HistorySettings& h)
{
    // The default file is kept as "": it follows the user's data folder.
    const QString file = h.file == QString::fromStdString(defaultHistoryPath()) ? QString() : h.file;
    return createKey() && writeDword(QStringLiteral("HistoryOn"), h.enabled ? 1 : 0) &&
           writeString(QStringLiteral("HistoryFile"), file) && writeDword(QStringLiteral("HistoryDays"), h.daysKept);
}

} // namespace Settings
