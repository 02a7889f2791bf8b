// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HandBoxTable.h"

#include "ui/Logos.h"
#include "ui/Twips.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace kelto {

using namespace controls;

// A const at namespace scope is private to its own source file unless declared extern first, so
// other files can link to this one only because HandBoxTable.h is included above.
const Window HandBoxWindow{"frmHandBoxT", QStringLiteral(" ZEPRA KELTO Focuser"), 8, Qt::gray};

namespace {

// clang-format off
void addLeftColumn(std::vector<Control> &t, frmHandBoxT &w)
{
    // A default-constructed QColor is invalid, which stands here for no colour of its own. Rows
    // need it as a filler when they set a field beyond the colour: the two sliders pass it before
    // 999 and 250, and the two pictures pass it on the way to their logo.
    const QColor none;
    // The order of the rows is the focus order, so a new control goes where the focus should reach
    // it. The column runs from x = 90 to 90 + 2250 = 2340, and a pair of buttons splits it as 90
    // to 1170 and 1260 to 2340. Tops are absolute, so a taller row means moving everything beneath
    // it. FastMode lies over picASCOM's area, which works while it stays Hidden. cmdPositions must
    // start Disabled, because storedPositionsOffered() and the compensation panel take its enabled
    // state as the sign of a second model.
    add(t, {
        // Its tooltip names the web sites it opens, as the settings stand.
        {w.imgLogo, "imgLogo", Kind::Picture, twipRect(90, 45, 2250, 480), "", "", 0, none, 0, {},
         logos::Zepra},
        {w.PositionL, "PositionL", Kind::Label, twipRect(90, 570, 900, 300), "Position:", ""},
        {w.PositionTF, "PositionTF", Kind::Label, twipRect(1020, 570, 1320, 300), "0", "Current Motor Position",
         Boxed | AlignRight | Readout},
        {w.cmdIn, "cmdIn", Kind::Button, twipRect(90, 915, 1080, 360), "In", "Click to move focuser IN", Disabled},
        {w.cmdOut, "cmdOut", Kind::Button, twipRect(1260, 915, 1080, 360), "Out", "Click to move focuser OUT",
         Disabled},
        {w.sldFocusRate, "sldFocusRate", Kind::Slider, twipRect(90, 1320, 2250, 270), "", "Set Focus Counter",
         Disabled, none, 999},
        {w.StepSizeL, "StepSizeL", Kind::Label, twipRect(90, 1620, 1200, 300), "Manual Steps:", ""},
        {w.ManStepSize, "ManStepSize", Kind::TextBox, twipRect(1350, 1620, 990, 300), "",
         "Step size for +/- buttons above", AlignRight | Bold | Disabled},
        {w.ContIN, "ContIN", Kind::Button, twipRect(90, 1965, 1080, 360), "CIn", "Continious focus IN", Disabled},
        {w.ContOut, "ContOut", Kind::Button, twipRect(1260, 1965, 1080, 360), "COut", "Continious focus OUT",
         Disabled},
        {w.SliderSpeed, "SliderSpeed", Kind::Slider, twipRect(90, 2370, 2250, 270), "",
         "Set steps/second to move focuser at", Disabled, none, 250},
        {w.Label1, "Label1", Kind::Label, twipRect(90, 2670, 1200, 300), "Steps/sec", "", Bold},
        {w.StepsSecond, "StepsSecond", Kind::TextBox, twipRect(1350, 2670, 990, 300), "", "Steps per second to move",
         AlignRight | Bold | Display},
        {w.Halt, "Halt", Kind::Button, twipRect(90, 3015, 2250, 360), "Halt",
         "Stop motion from higher level program, will NOT stop a stored Goto in progress", 0, Qt::red},
        {w.ManualConnect, "ManualConnect", Kind::WrappingCheckBox, twipRect(90, 3420, 2250, 420),
         "      Connect to  ZEPRAStepper", "Connect to ZEPRA Kelto"},
        {w.TempL, "TempL", Kind::Label, twipRect(90, 3870, 1050, 300), "Temp :", ""},
        {w.TempTF, "TempTF", Kind::Label, twipRect(1200, 3870, 1140, 300), "0", "Current temperature from Kelto",
         AlignRight | Readout},
        // It only shows whether a sensor is there.
        {w.TempCompCB, "TempCompCB", Kind::WrappingCheckBox, twipRect(90, 4200, 2250, 420),
         "Temperature Sensor Detected", "Has a temp probe", Tristate | Disabled},
        {w.Pointer_input, "Pointer_input", Kind::TextBox, twipRect(90, 4665, 2250, 300), "",
         "Focus here for pointer input", 0, Qt::green},
        {w.AllowTempCompCB, "AllowTempCompCB", Kind::WrappingCheckBox, twipRect(90, 4995, 2250, 630),
         "Allow Auto Temperature compensation", "Turn on/off temperature compensation"},
        {w.cmdSetup, "cmdSetup", Kind::Button, twipRect(90, 5670, 1080, 360), "Setup", "Bring up Setup dialog"},
        {w.cmdTraffic, "cmdTraffic", Kind::Button, twipRect(1260, 5670, 1080, 360), "Traffic",
         "Bring up ASCOM messages dialog"},
        {w.picASCOM, "picASCOM", Kind::Picture, twipRect(90, 6090, 900, 420), "", "Click to go to the ASCOM web site",
         0, none, 0, {}, logos::Ascom},
        {w.cmdPositions, "cmdPositions", Kind::Button, twipRect(1050, 6120, 1290, 360), "Position->",
         "If using an Kelto2, open to saved positions display", Disabled},
        {w.FastMode, "FastMode", Kind::WrappingCheckBox, twipRect(90, 6120, 900, 300), "Fast Mode", "", Hidden},
    });
}
// clang-format on

// clang-format off
void addPositionsPanel(std::vector<Control> &t, frmHandBoxT &w)
{
    // The panel starts at x = 2520, clear of the left column's edge at 2340. The heading spans
    // 4920 twips to 7440, the same right edge as the description fields (5730 + 1710).
    add(t, {{w.Label7, "Label7", Kind::Label, twipRect(2520, 240, 4920, 600),
             "Kelto - Stored position: View,Save, Goto, describe", "", Bold | WordWrap}});
    // The five rows are numbered 0 to 4, and the same n indexes the hand box's arrays, so those
    // need at least five elements. Adding one whole row per turn makes the focus cross a row
    // before it drops to the next.
    for (int n = 0; n < 5; ++n) {
        // Row 0 starts at 960 and row 4 at 960 + 480 * 4 = 2880. That last row ends at 3240, just
        // above the compensation heading at 3360, so a sixth row would run into it.
        const int y = 960 + 480 * n;
        const QString digit = QString::number(n);
        // Builds the control's name from the row number: for n = 2, "Position%1Label" becomes
        // "Position2Label". The name can differ from the member: StoredPosition[2] is called
        // "Position2".
        const auto name = [n](const char *pattern) { return QString::fromLatin1(pattern).arg(n); };
        // Save and Goto start Disabled, while the description can be edited from the start.
        add(t, {
            {w.PositionLabel[n], name("Position%1Label"), Kind::Label, twipRect(2520, y + 45, 900, 300),
             "Position " + digit + ":", ""},
            {w.StoredPosition[n], name("Position%1"), Kind::TextBox, twipRect(3450, y, 900, 360), "",
             "Saved focus position " + digit, AlignCenter | Bold | Display},
            {w.SavePosition[n], name("SavePosition%1"), Kind::Button, twipRect(4410, y, 600, 360), "Save",
             "Click to save current position in position " + digit + " for recall later", Disabled},
            {w.GotoPosition[n], name("GotoPosition%1"), Kind::Button, twipRect(5070, y, 600, 360), "Goto",
             "Click to move focuser to saved position " + digit, Disabled},
            {w.DescriptionPosition[n], name("DescriptionPosition%1"), Kind::TextBox, twipRect(5730, y, 1710, 360), "",
             "You describe what position " + digit + " means", Bold, Qt::white},
        });
    }
}
// clang-format on

// clang-format off
void addCompPanel(std::vector<Control> &t, frmHandBoxT &w)
{
    // Rows that begin with {} are captions with no hand box member, so code has no pointer to
    // reach them by. The starting states matter to InternalCompPanel: CompOff is Ticked, so one
    // mode box is checked before the first click, and CompManual is Disabled until a prime
    // succeeds. Comp_State_Value is Disabled because the mode handlers write it: 0 for Off, 1 for
    // Manual, 2 for Automatic. Captions sit 45 twips lower than the text boxes beside them, as
    // with 3765 against 3720.
    add(t, {
        {w.Label6, "Label6", Kind::Label, twipRect(2520, 3360, 4920, 300),
         "Kelto -Internal Temperature Compensation Setup", "", Bold},
        // Two columns of caption and field.
        {{}, "Comp_Temp_ValueL", Kind::Label, twipRect(2520, 3765, 1050, 270), "DeltaT", ""},
        {w.Comp_Temp_Value, "Comp_Temp_Value", Kind::TextBox, twipRect(3600, 3720, 750, 330), "",
         "Delta T(degC) for Temp change of focus, fixed poitn 015 = 1.5C"},
        {{}, "Comp_Move_ValueL", Kind::Label, twipRect(4500, 3765, 1200, 270), "Move/deltaT", ""},
        {w.Comp_Move_Value, "Comp_Move_Value", Kind::TextBox, twipRect(5760, 3720, 750, 330), "",
         "Move by this if delta T(degC) Temp change"},
        {{}, "Comp_Backlash_ValueL", Kind::Label, twipRect(2520, 4155, 1050, 270), "Backlash", ""},
        {w.Comp_Backlash_Value, "Comp_Backlash_Value", Kind::TextBox, twipRect(3600, 4110, 750, 330), "",
         "Apply this move if changing direction on Temp comp"},
        {{}, "Comp_Timer_ValueL", Kind::Label, twipRect(4500, 4155, 1200, 270), "Seconds/avg", ""},
        {w.Comp_Timer_Value, "Comp_Timer_Value", Kind::TextBox, twipRect(5760, 4110, 750, 330), "",
         "Average temperature readings over this # seconds"},
        {w.CompOff, "CompOff", Kind::WrappingCheckBox, twipRect(2520, 4530, 900, 300), "Off",
         "Turn off internal compensation", Ticked},
        {w.CompManual, "CompManual", Kind::WrappingCheckBox, twipRect(3480, 4530, 1200, 300), "Manual",
         "Enable internal manual compensation", Disabled},
        {w.CompAuto, "CompAuto", Kind::WrappingCheckBox, twipRect(4740, 4530, 1350, 300), "Automatic",
         "Enable internal compensation"},
        {w.Prime_For_Manual, "Prime_For_Manual", Kind::Button, twipRect(2520, 4920, 1800, 360), "Prime for manual",
         "Click to load values for Temp comp to device"},
        {w.Save_Temp_Comp, "Save_Temp_Comp", Kind::Button, twipRect(4440, 4920, 900, 360), "SaveT",
         "Click to save values for Temp comp to device"},
        {{}, "Comp_State_ValueL", Kind::Label, twipRect(2520, 5445, 1200, 270), "Needs Saving", ""},
        {w.Comp_State_Value, "Comp_State_Value", Kind::TextBox, twipRect(3750, 5400, 1050, 330), "",
         "Current state of temp comp, 0 - Off, 1 = Manual, 2 = Auto", Disabled},
        {{}, "Last_Comp_TempL", Kind::Label, twipRect(2520, 5835, 1500, 270), "Last Temp Comp", ""},
        {w.Last_Comp_Temp, "Last_Comp_Temp", Kind::Label, twipRect(4080, 5835, 900, 270), "0",
         "Last temperature compensated for"},
    });
}
// clang-format on

} // namespace

// Builds a new list on each call, with rows tied to the members of the given window. The three
// calls below must keep their order, since it carries the focus from the left column to the
// positions and then to the compensation setup.
std::vector<Control> handBoxControls(frmHandBoxT &w)
{
    std::vector<Control> t;
    addLeftColumn(t, w);
    addPositionsPanel(t, w);
    addCompPanel(t, w);
    return t;
}

} // namespace kelto
