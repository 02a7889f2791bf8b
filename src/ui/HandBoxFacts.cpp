/*
 * Answers device questions from the hand box's widgets, whose enabled and ticked states serve as
 * the record; without a hand box both answers are false.
 */
#include "ui/HandBoxFacts.h"

#include "core/DriverState.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QPushButton>

namespace kelto::handbox {

bool storedPositionsOffered(const DriverState &s)
{
    return s.g_oHandBox && s.g_oHandBox->cmdPositions->isEnabled();
}

bool internalCompOff(const DriverState &s)
{
    return s.g_oHandBox && s.g_oHandBox->CompOff->checkState() == Qt::Checked;
}

} // namespace kelto::handbox
