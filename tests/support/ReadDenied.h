#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>

/// Takes read permission away from one file while it exists. Tests run as
/// root too, so the calling thread also gives up the capabilities that let
/// root read any file; both come back when it goes.
class ReadDenied
{
public:
    explicit ReadDenied(const QString& path);
    ~ReadDenied();
    ReadDenied(const ReadDenied&) = delete;
    ReadDenied& operator=(const ReadDenied&) = delete;

private:
    QString m_path;
    QFile::Permissions m_permissions;
    bool m_capabilitiesDropped = false;
    __user_cap_data_struct m_saved[2]{};
};
