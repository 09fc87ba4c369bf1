#include "app/vosk_doc.h"

#include "ui/strings.h"

#include <QFileInfo>

CVoskDoc::CVoskDoc(QObject* parent) : QObject(parent) {}

bool CVoskDoc::OnNewDocument()
{
    pathName_.clear();
    modified_ = false;
    return true;
}

bool CVoskDoc::OnOpenDocument(const QString& path)
{
    // Nothing is read: the document has no contents.
    pathName_ = path;
    modified_ = false;
    return true;
}

bool CVoskDoc::OnSaveDocument(const QString& path)
{
    // Nothing is written: the document has no contents.
    pathName_ = path;
    modified_ = false;
    return true;
}

QString CVoskDoc::GetTitle() const
{
    if (pathName_.isEmpty())
        return QString::fromUtf8(Strings::Untitled);
    return QFileInfo(pathName_).fileName();
}
