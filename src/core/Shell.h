// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto {

// The desktop's service that opens a web address in the default browser.
class Shell {
public:
    virtual ~Shell() = default;
    // False when the desktop could not open the address.
    virtual bool openUrl(const QString &url) = 0;
};

} // namespace kelto
