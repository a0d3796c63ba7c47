#include "support/ReadDenied.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

__user_cap_header_struct threadHeader()
{
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

} // namespace

ReadDenied::ReadDenied(const QString& path)
    : m_path(path)
    , m_permissions(QFile::permissions(path))
{
    QFile::setPermissions(path, QFile::Permissions());
    auto header = threadHeader();
    if (syscall(SYS_capget, &header, m_saved) != 0)
        return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_capabilitiesDropped = syscall(SYS_capset, &header, reduced) == 0;
}

ReadDenied::~ReadDenied()
{
    if (m_capabilitiesDropped) {
        auto header = threadHeader();
        syscall(SYS_capset, &header, m_saved);
    }
    QFile::setPermissions(m_path, m_permissions);
}
