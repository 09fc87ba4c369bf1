/*
 * Opens a path only if fstat shows a regular file, then reads it into memory within a byte limit;
 * readRegularFile and isRegularFile share openRegular, which reports why a path was refused.
 */
#include "ui/regular_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO opened for reading waits for a writer unless O_NONBLOCK is given;
// fstat on the open descriptor then tells what it really is.
int openRegular(const QString& path, RegularFileRead::Status& status, qint64* size)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A path that does not exist, or whose directory part is not a directory, is Missing; any
        // other open failure is Unreadable.
        status = errno == ENOENT || errno == ENOTDIR ? RegularFileRead::Missing : RegularFileRead::Unreadable;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        status = RegularFileRead::NotRegular;
        return -1;
    }
    if (size)
        *size = st.st_size;
    return fd;
}

} // namespace

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFileRead result;
    qint64 size = 0;
    const int fd = openRegular(path, result.status, &size);
    if (fd < 0)
        return result;
    if (size > maxBytes) {
        ::close(fd);
        result.status = RegularFileRead::TooLarge;
        return result;
    }
    // The size may change while it is read: read at most one byte more than allowed.
    result.data.resize(qsizetype(std::max<qint64>(size, 0)) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == result.data.size()) {
            if (got > maxBytes)
                break;
            // Grows to twice the size plus 4096, capped at maxBytes + 1: with size 0 the buffer
            // goes 1, 4098, 12292.
            result.data.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(result.data.size()) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, result.data.data() + got, size_t(result.data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {RegularFileRead::Unreadable, {}};
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    // Having read maxBytes + 1 bytes means the file grew past the limit.
    if (got > maxBytes)
        return {RegularFileRead::TooLarge, {}};
    // The file may also have shrunk, so only the bytes actually read are kept.
    result.data.truncate(qsizetype(got));
    result.status = RegularFileRead::Ok;
    return result;
}

bool isRegularFile(const QString& path)
{
    RegularFileRead::Status status;
    const int fd = openRegular(path, status, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
