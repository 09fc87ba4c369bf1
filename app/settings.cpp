#include "app/settings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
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

std::unique_ptr<QSettings> openStore()
{
    if (storeFile.isEmpty())
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Software"), QStringLiteral("NAVRO"));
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
    if (storeFile.isEmpty())
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Local AppWizard-Generated Applications"),
                                           QStringLiteral("Vosk"));
    return std::make_unique<QSettings>(QFileInfo(storeFile).dir().filePath(QStringLiteral("Vosk.conf")),
                                       QSettings::IniFormat);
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

} // namespace Settings
