#pragma once
#include <QByteArray>
#include <QString>

// Reading a file named by the user's data (an atlas, the settings) without
// being held up by what lies there: only a regular file is opened (never a
// FIFO or a device, even through a symbolic link), without blocking, and at
// most `maxBytes` of it are read.
struct RegularFileRead {
    enum Status { Ok, Missing, NotRegular, TooLarge, Unreadable };
    Status status = Missing;
    QByteArray data; // the whole file when Ok
    bool ok() const { return status == Ok; }
};

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes);

// Whether `path` names a regular file (after links) that could be read.
bool isRegularFile(const QString& path);
