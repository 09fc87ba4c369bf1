#pragma once
#include <QObject>
#include <QString>

// The document holds no data: a new document, loading and saving exist for
// the shell's sake and read and write nothing. Only the modified flag and
// the path name are kept.
class CVoskDoc : public QObject {
    Q_OBJECT
public:
    explicit CVoskDoc(QObject* parent = nullptr);

    bool OnNewDocument();
    bool OnOpenDocument(const QString& path);
    bool OnSaveDocument(const QString& path);

    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    QString GetPathName() const { return pathName_; }
    // "Untitled" until a path is known, then the file's name.
    QString GetTitle() const;

private:
    bool modified_ = false;
    QString pathName_;
};
