// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace kelto {

// Hands the address to the desktop through QDesktopServices; false means Qt could not open it.
bool DesktopShell::openUrl(const QString &url) { return QDesktopServices::openUrl(QUrl(url)); }

} // namespace kelto
