// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ClickablePicture.h"

namespace kelto::logos {

// The driver maker's and the controller's, on the hand box.
inline const Logo Zepra{QColor(0, 40, 110), QColor(255, 200, 40), QStringLiteral("ZEPRA\nKELTO")};
// ASCOM's, on the hand box and in the setup dialog.
inline const Logo Ascom{Qt::white, QColor(0, 90, 170), QStringLiteral("ASCOM")};

} // namespace kelto::logos
