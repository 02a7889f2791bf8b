// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SetupTable.h"

#include "ui/Logos.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kelto {

using namespace controls;

// Describes the setup dialog as data: a window record, and a list whose rows tie members of
// frmSetup to a name, kind, rectangle, caption, tooltip and starting flags. setupControls fills
// the list group by group, with a frame's own row ahead of the rows that name it as their
// container. Rectangles inside a frame count from that frame, the others from the dialog. Row
// order is also focus order, so moving a row changes how the operator tabs through the dialog.
const Window SetupWindow{"frmSetup", QStringLiteral("ASCOM ZEPRA KELTO Stepper Focuser"), 8, QColor()};

// clang-format off
std::vector<Control> setupControls(frmSetup &d)
{
    std::vector<Control> t;
    // The hint label starts hidden in the gap between the frames and the lower buttons: Frame2(0)
    // ends at 34 + 164 = 198, the hint runs from 204 to 204 + 34 = 238, and the buttons begin at
    // 242. A taller hint would run into them.
    add(t, {
        {d.Label8_1, "Label8(1)", Kind::Label, {8, 8, 112, 20}, "KELTO   Serial Port:", ""},
        {d.gPort, "gPort", Kind::List, {120, 6, 76, 22}, "", ""},
        // The devices present, offered for the path field it holds.
        {d.PortPathList, "PortPathList", Kind::List, {202, 6, 174, 22}, "", ""},
        {d.PortPathTF, "PortPathTF", Kind::TextBox, {}, "", "Device of this COM port"},
        {d.PortHintL, "PortHintL", Kind::Label, {8, 204, 368, 34}, "", "", WordWrap | Hidden},

        {d.Frame1, "Frame1", Kind::Frame, {8, 34, 200, 104}, "Focuser Settings", ""},
    });
    // The frame is 104 high, so the three rows meant to be seen end at 72 + 20 = 92, while the
    // step size at 150 falls outside. A frame taller than 150 would bring the step size into view.
    // The pulse rows need their Hidden flag because the first of them, at 98, begins inside the
    // frame.
    add(t, "Frame1", {
        {d.MaxStepL_0, "MaxStepL(0)", Kind::Label, {8, 20, 118, 20}, "Maximum Position:", ""},
        {d.MaxStepTF, "MaxStepTF", Kind::TextBox, {128, 20, 64, 20}, "", "Focuser can't go beyond this"},
        {d.MaxIncL, "MaxIncL", Kind::Label, {8, 46, 118, 20}, "Maximum increment:", ""},
        {d.MaxIncTF, "MaxIncTF", Kind::TextBox, {128, 46, 64, 20}, "", "Programatic limit for the  move method"},
        {d.Label1, "Label1", Kind::Label, {8, 72, 118, 20}, "MaxStepRate (ms)", ""},
        {d.FastModeDelayTF, "FastModeDelayTF", Kind::TextBox, {128, 72, 64, 20}, "",
         "Do not drive unit faster than this"},
        // The pulse times are carried for the flows but never shown.
        {d.stepTimeMS_1, "stepTimeMS(1)", Kind::Label, {8, 98, 118, 20}, "Step Time On (ms):", "", Hidden},
        {d.StepTimeTF, "StepTimeTF", Kind::TextBox, {128, 98, 64, 20}, "", "Time in ms pulse ON", Hidden},
        {d.LptL_1, "LptL(1)", Kind::Label, {8, 124, 118, 20}, "Step Time Off (ms)", "", Hidden},
        {d.StepTimeOffTF, "StepTimeOffTF", Kind::TextBox, {128, 124, 64, 20}, "", "Time in ms pulse OFF", Hidden},
        // Below the frame's visible area: the operator never sees the step
        // size, yet it is filled and read like every other field.  Keys typed
        // into a field nobody can see would change it unnoticed.
        {d.StepSizeL, "StepSizeL", Kind::Label, {8, 150, 118, 20}, "Step Size (microns):", ""},
        {d.StepSizeTF, "StepSizeTF", Kind::TextBox, {128, 150, 64, 20}, "",
         "One step equals X microns at the focus plane", NoFocus},
    });
    // Ends at 216 + 160 = 376, the same right edge as the port path list and the OK button.
    add(t, {{d.Frame2_0, "Frame2(0)", Kind::Frame, {216, 34, 160, 164}, "Focuser Type", ""}});
    // Absolute starts ticked, so the pair has a choice from the start.
    add(t, "Frame2(0)", {
        {d.optType_0, "optType(0)", Kind::Option, {8, 20, 72, 20}, "Absolute", "Simulate on absolute focuser", Ticked},
        {d.optType_1, "optType(1)", Kind::Option, {82, 20, 74, 20}, "Relative", "Simulate a relative focuser"},
        {d.chkHalfStep, "chkHalfStep", Kind::CheckBox, {8, 44, 144, 20}, "Half Step", "Half step motor"},
        {d.chkFullTorque, "chkFullTorque", Kind::CheckBox, {8, 66, 144, 20}, "Full Torque",
         "Full torque stepping to motor"},
        {d.chkCoilsOff, "chkCoilsOff", Kind::CheckBox, {8, 88, 144, 20}, "Coils Off", "Turn coils off after stepping"},
        {d.Label8_0, "Label8(0)", Kind::Label, {8, 114, 84, 20}, "Phase  Select", ""},
        {d.phaseSelectTF, "phaseSelectTF", Kind::TextBox, {96, 114, 50, 20}, "",
         "Select phase order for motor driving, 0-1-2fwd,3-4-5rev"},
        {d.chkReverse, "chkReverse", Kind::CheckBox, {8, 138, 144, 20}, "Reverse Direc",
         "Reverse direction of focuser", Hidden | Disabled},
    });
    // With no container named, rectangles count from the dialog again. A row's values are matched
    // by position, so the picture spells out the fields it does not use in order to reach its
    // logo. Frame3 begins at 292, below the buttons' end at 242 + 28 = 270, which leaves room for
    // the basic part to stop between them.
    add(t, {
        {d.cmdResetPos, "cmdResetPos", Kind::Button, {8, 148, 110, 26}, "Reset Position", ""},
        {d.chkAlwaysTop, "chkAlwaysTop", Kind::CheckBox, {8, 182, 130, 20}, "Always on Top",
         "Focus handset will float on top", Ticked},
        {d.picASCOM, "picASCOM", Kind::Picture, {136, 147, 66, 30}, "ASCOM", "", 0, {}, 0, {}, logos::Ascom},
        {d.cmdAdvanced, "cmdAdvanced", Kind::Button, {8, 242, 110, 28}, "Advanced >>", ""},
        {d.cmdCancel, "cmdCancel", Kind::Button, {200, 242, 84, 28}, "&Cancel", ""},
        {d.cmdOK, "cmdOK", Kind::Button, {292, 242, 84, 28}, "&OK", "", DefaultButton},

        {d.Frame3, "Frame3", Kind::Frame, {8, 292, 196, 164}, "Capabilities", ""},
    });
    // The sensor box is disabled because it reports a finding, not a choice:
    // WindowsDisplay::showSensor ticks or clears it.
    add(t, "Frame3", {
        {d.chkCanTemp, "chkCanTemp", Kind::CheckBox, {6, 20, 188, 20}, "Temperature Sensor Detected",
         "Has a temp probe", Disabled},
        {d.chkCanTempComp, "chkCanTempComp", Kind::CheckBox, {6, 42, 188, 20}, "Temperature Compensation",
         "Allow temperature compensation"},
        {d.chkCanStepSize, "chkCanStepSize", Kind::CheckBox, {6, 64, 188, 20}, "Step Size",
         "Allow Step Size to be programatically returned"},
        {d.chkSynchronous, "chkSynchronous", Kind::CheckBox, {6, 86, 188, 20}, "Appy Backlash on Temp comp",
         "If temp comp then also apply backlash"},
        {d.chkBacklashDir, "chkBacklashDir", Kind::CheckBox, {6, 108, 188, 20}, "Backlash Dir = IN",
         "If checked w/Backlash enabled then backilash on IN direction, else OUT direction"},
        {d.chkCanHalt, "chkCanHalt", Kind::CheckBox, {6, 130, 188, 20}, "Halt", "Allow Halt programatically", Hidden},
    });
    // Stands to the right of Frame3, which ends at 8 + 196 = 204, and reaches lower: 292 + 172 =
    // 464 against 456.
    add(t, {{d.Frame4_1, "Frame4(1)", Kind::Frame, {208, 292, 168, 172}, "Temperature ", ""}});
    // The Centigrade row sits between the number fields so that the focus moves straight down the
    // frame. The maximum of 300 readings is tooltip text only; the row itself sets no limit.
    add(t, "Frame4(1)", {
        {d.TempCurL_0, "TempCurL(0)", Kind::Label, {8, 20, 120, 20}, "Current Temperature:", ""},
        {d.TempCurTF, "TempCurTF", Kind::TextBox, {130, 20, 34, 20}, "", "Current temp"},
        {d.TempMaxL_1, "TempMaxL(1)", Kind::Label, {8, 44, 120, 20}, "Delta T", ""},
        {d.TempMaxTF, "TempMaxTF", Kind::TextBox, {130, 44, 34, 20}, "", "Do temp comp if temp changes by this amount"},
        {d.TempStepsL_1, "TempStepsL(1)", Kind::Label, {8, 68, 120, 20}, "Steps / DeltaT:", ""},
        {d.TempStepsTF, "TempStepsTF", Kind::TextBox, {130, 68, 34, 20}, "",
         "Focuser position change perDelta T change"},
        {d.chkCentigrade, "chkCentigrade", Kind::CheckBox, {8, 92, 150, 20}, "Centigrade", "Report temps in Centigrade"},
        {d.TempMinL_1, "TempMinL(1)", Kind::Label, {8, 116, 120, 20}, "Comp backlash:", ""},
        {d.BacklashCompTF, "BacklashCompTF", Kind::TextBox, {130, 116, 34, 20}, "",
         "Steps for backlash when temp comp"},
        {d.TempPeriodL_0, "TempPeriodL(0)", Kind::Label, {8, 140, 120, 20}, "# reading to average", ""},
        {d.TempAvgCntTF, "TempAvgCntTF", Kind::TextBox, {130, 140, 34, 20}, "",
         "Take this # of readings then average, max = 300"},
    });
    // Starts at 472, clear of Frame4(1)'s end at 464. The caption is empty, so the label shows
    // nothing until its text is set.
    add(t, {{d.lblDriverInfo, "lblDriverInfo", Kind::Label, {8, 472, 368, 20}, "", ""}});
    return t;
}
// clang-format on

} // namespace kelto
