// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Shell.h"

namespace kelto {

// Opens addresses with the desktop's default handler (xdg-open and friends).
class DesktopShell : public Shell {
public:
    bool openUrl(const QString &url) override;
};

} // namespace kelto
