// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

namespace kelto::settings {

enum class Type { Boolean, Int32, Real, Text };

// One persistent setting: its key, the subkey it lives under (empty for the
// driver's own section, or "Capabilities"), its type, and the texts that the
// start-up and the client version ladders write as defaults (null when that
// ladder does not write the key).
struct Setting {
    const char *name;
    bool capabilities;
    Type type;
    const char *mainDefault;
    const char *clientDefault;

    QString key() const { return QString::fromLatin1(name); }
    QString subkey() const;
    // As messages name it: "MaxStep", "Capabilities\TempAvgCnt".
    QString shownName() const;
};

// ---- the driver's own section ----
inline constexpr Setting RegVer{"RegVer", false, Type::Text, "6.0.5", "6.0.5"};
inline constexpr Setting Absolute{"Absolute", false, Type::Boolean, "False", "True"};
inline constexpr Setting Synchronous{"Synchronous", false, Type::Boolean, "False", "False"};
inline constexpr Setting Centigrade{"Centigrade", false, Type::Boolean, "True", "False"};
inline constexpr Setting Reverse{"Reverse", false, Type::Boolean, "False", "False"};
inline constexpr Setting HalfStep{"HalfStep", false, Type::Boolean, "False", "False"};
inline constexpr Setting FullTorque{"FullTorque", false, Type::Boolean, "False", "False"};
inline constexpr Setting CoilsOff{"CoilsOff", false, Type::Boolean, "True", "True"};
inline constexpr Setting MaxStep{"MaxStep", false, Type::Int32, "36000", "36000"};
inline constexpr Setting ManMaxStep{"ManMaxStep", false, Type::Int32, "5", "5"};
inline constexpr Setting StepTime{"StepTime", false, Type::Int32, "50", "50"};
inline constexpr Setting StepTimeOff{"StepTimeOff", false, Type::Int32, "10", "10"};
inline constexpr Setting FastModeDelay{"FastModeDelay", false, Type::Int32, "10", "10"};
inline constexpr Setting FastMode{"FastMode", false, Type::Boolean, "True", "True"};
inline constexpr Setting phaseSelect{"phaseSelect", false, Type::Int32, "0", "0"};
inline constexpr Setting Position{"Position", false, Type::Int32, "20000", "20000"};
inline constexpr Setting StepSize{"StepSize", false, Type::Real, "10", "10"};
inline constexpr Setting Temp{"Temp", false, Type::Real, "1", "5"};
inline constexpr Setting MaxInc{"MaxInc", false, Type::Int32, "999", "999"};
inline constexpr Setting AlwaysOnTop{"AlwaysOnTop", false, Type::Boolean, "True", "True"};
inline constexpr Setting Left{"Left", false, Type::Int32, "100", "100"};
inline constexpr Setting Top{"Top", false, Type::Int32, "100", "100"};
inline constexpr Setting AdvancedSetup{"AdvancedSetup", false, Type::Boolean, "False", "False"};
// The setup dialog writes the port with a leading blank (" 3"); defaults and
// the connect procedure write "2"; readers accept both.
inline constexpr Setting ComPort{"COM PortF", false, Type::Int32, "2", "2"};
inline constexpr Setting SGPMove2Delay{"SGPMove2Delay", false, Type::Int32, nullptr, nullptr};

// ---- "Capabilities" ----
inline constexpr Setting CanTempComp{"CanTempComp", true, Type::Boolean, "False", nullptr};
inline constexpr Setting CanTemp{"CanTemp", true, Type::Boolean, "False", "True"};
inline constexpr Setting CanStepSize{"CanStepSize", true, Type::Boolean, "True", "True"};
inline constexpr Setting CanHalt{"CanHalt", true, Type::Boolean, "False", "False"};
inline constexpr Setting TempMax{"TempMax", true, Type::Real, "5", "5"};
inline constexpr Setting TempAvgCnt{"TempAvgCnt", true, Type::Int32, "1", "60"};
inline constexpr Setting BacklashComp{"BacklashComp", true, Type::Int32, "5", "5"};
inline constexpr Setting BacklashDir{"BacklashDir", true, Type::Boolean, "True", "True"};
inline constexpr Setting TempSteps{"TempSteps", true, Type::Int32, "10", "10"};

// The five stored-position descriptions, DescriptionPosition0 to 4.
Setting DescriptionPosition(int slot);
inline constexpr const char *NoDescription = "No description";
inline constexpr const char *EnterDescription = "Enter position description";

// The order in which the start-up ladder writes its defaults (after RegVer):
// the driver's section, then Capabilities, then the port, phaseSelect a
// second time and the descriptions.
inline constexpr std::array<const Setting *, 31> MainDefaultOrder{
    &Absolute,    &Synchronous, &Centigrade,  &Reverse,       &HalfStep,     &FullTorque,    &CoilsOff,    &MaxStep,
    &ManMaxStep,  &StepTime,    &StepTimeOff, &FastModeDelay, &FastMode,     &phaseSelect,   &Position,    &StepSize,
    &Temp,        &MaxInc,      &AlwaysOnTop, &Left,          &Top,          &AdvancedSetup, &CanTempComp, &CanTemp,
    &CanStepSize, &CanHalt,     &TempMax,     &TempAvgCnt,    &BacklashComp, &BacklashDir,   &TempSteps};

// The client ladder's order differs: phaseSelect comes right after StepTime
// and CanTempComp is not written.
inline constexpr std::array<const Setting *, 30> ClientDefaultOrder{
    &Absolute,   &Synchronous, &Centigrade,  &Reverse,      &HalfStep,      &FullTorque,    &CoilsOff, &MaxStep,
    &ManMaxStep, &StepTime,    &phaseSelect, &StepTimeOff,  &FastModeDelay, &FastMode,      &Position, &StepSize,
    &Temp,       &MaxInc,      &AlwaysOnTop, &Left,         &Top,           &AdvancedSetup, &CanTemp,  &CanStepSize,
    &CanHalt,    &TempMax,     &TempAvgCnt,  &BacklashComp, &BacklashDir,   &TempSteps};

} // namespace kelto::settings
