// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HeadlessPlatform.h"

#include <QtGlobal>

#include <cstring>

namespace kelto::headless {

// Picks Qt's offscreen platform through QT_QPA_PLATFORM, which Qt reads while the application
// object is built; an explicit choice by variable or flag wins over the missing display.
bool chooseOffscreenWithoutDisplay(int argc, char **argv)
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        // A variable that is set but empty counts as not set.
        if (!qEnvironmentVariableIsEmpty(variable))
            return false;
    }
    // Qt takes its flags with one dash or two.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void chooseOffscreen() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

} // namespace kelto::headless
