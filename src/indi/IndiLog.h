// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace kelto::indi {
// "kelto.indi": where the INDI interface writes what it binds, and the
// clients it closes and why.
Q_DECLARE_LOGGING_CATEGORY(lcIndi)
} // namespace kelto::indi
