// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverError.h"
#include "core/Messages.h"

#include <exception>

namespace kelto {

// Runs a window event handler's body.  Handlers are entry points of the
// event loop: a failure inside one is told to the operator and goes no
// further.
template <class Handler>
void runShowingFailure(Messages *messages, Handler &&handler)
{
    try {
        handler();
    } catch (const DriverError &e) {
        if (messages)
            messages->show(e.description());
    } catch (const std::exception &e) {
        if (messages)
            messages->show(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace kelto
