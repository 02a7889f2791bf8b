// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace kelto::alpaca {
// "kelto.alpaca": where the network interface writes what it binds and why it
// could not.
Q_DECLARE_LOGGING_CATEGORY(lcAlpaca)
} // namespace kelto::alpaca
