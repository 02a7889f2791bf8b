// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FocuserReadings.h"

#include "core/Display.h"
#include "core/DriverState.h"

namespace kelto {

// Plain writes into the shared driver state. Where the hand box is told too, the fields are set
// first, so whatever the box runs in response finds the new values.
void setPosition(DriverState &s, qint32 position) { s.g_lPosition = position; }

void clampPositionToTravel(DriverState &s)
{
    // With g_bAbsolute off the position stays as it is, even when negative or beyond g_lMaxStep.
    if (!s.g_bAbsolute)
        return;
    if (s.g_lPosition < 0)
        s.g_lPosition = 0;
    if (s.g_lPosition > s.g_lMaxStep)
        s.g_lPosition = s.g_lMaxStep;
}

void setSensorPresent(DriverState &s, bool present)
{
    s.g_bCanTemp = present;
    s.g_bTempProbe = present;
    s.g_oHandBox->showSensor(present);
}

void setProbeShown(DriverState &s, bool shown) { s.g_bTempProbe = shown; }

void showStoredPosition(DriverState &s, int slot, const QString &text)
{
    // Slots count from 0: the cast would turn a negative one into a huge index.
    s.storedPositions.at(std::size_t(slot)) = text;
    s.g_oHandBox->showStoredPosition(slot, text);
}

void showDescription(DriverState &s, int slot, const QString &text)
{
    s.storedDescriptions.at(std::size_t(slot)) = text;
    s.g_oHandBox->showDescription(slot, text);
}

void setClientCompensation(DriverState &s, bool on) { s.g_bTempComp = on; }

void compensateFrom(DriverState &s, double temperature) { s.g_dLastCompTemp = temperature; }

} // namespace kelto
