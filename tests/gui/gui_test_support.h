#pragma once
#include <QString>

// The settings file every GUI test uses unless it points the store elsewhere;
// the user's own settings are never touched.
QString defaultTestStoreFile();

// Puts back what the test program's main installed: the default settings file
// and message, folder and link hooks that show nothing.
void restoreDefaultTestHooks();

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
