// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DesktopHelpers.h"

#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/Shell.h"

#include <QWidget>

namespace kelto {

void OpenUrl(DriverState &s, const QString &url)
{
    if (s.shell && s.shell->openUrl(url))
        return;
    if (s.messages)
        s.messages->show(QStringLiteral("It doesn't appear that you have a web browser installed ") +
                             QStringLiteral("on your system."),
                         QStringLiteral("ZEPRA_KELTO"), Messages::Icon::Warning);
}

void SetTopMost(QWidget *window, bool onTop)
{
    if (!window)
        return;
    // Changing a window flag re-creates the native window and hides it; put
    // it back where it was, as it was.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        const bool wasVisible = window->isVisible();
        const QRect geometry = window->geometry();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (wasVisible) {
            window->setGeometry(geometry);
            window->show();
        }
    }
    window->activateWindow();
}

} // namespace kelto
