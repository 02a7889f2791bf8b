#include "ui/frmSetup.h"

#include "ui/Twips.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/Profile.h"
#include "core/SettingValues.h"
#include "core/DesktopHelpers.h"
#include "core/TextFormat.h"
#include "platform/PortMap.h"
#include "ui/ClickablePicture.h"
#include "ui/Links.h"
#include "core/SetupForm.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "core/FocuserReadings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <limits>

namespace kelto {

namespace {

constexpr int WidthTwips = 5760;
constexpr int BasicHeightTwips = 4240;
constexpr int AdvancedHeightTwips = 7500;
constexpr int PortCount = 36;


bool ticked(const QCheckBox *box) { return box->checkState() == Qt::Checked; }

// The millisecond fields are taken as reals and stored rounded (halves to
// even): 0.4 would become a time of 0.
bool roundsBelowOne(double value) { return text::roundHalfEven(value) < 1; }

void tick(QCheckBox *box, bool on) { box->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    return l;
}

QLineEdit *makeField(QWidget *parent, const char *name, const QString &tip, const QRect &r)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setToolTip(tip);
    f->setGeometry(r);
    return f;
}

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &caption, const QString &tip, const QRect &r)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setToolTip(tip);
    c->setGeometry(r);
    return c;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setGeometry(r);
    return b;
}

QGroupBox *makeFrame(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(r);
    return g;
}

// Event handlers are entry points of the event loop: a profile failure
// inside one is told to the operator and goes no further.
template <class F>
void guarded(DriverState &s, F &&handler)
{
    try {
        handler();
    } catch (const DriverError &e) {
        if (s.messages)
            s.messages->show(e.description());
    }
}

} // namespace

frmSetup::frmSetup(DriverState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(QStringLiteral("ASCOM ZEPRA KELTO Stepper Focuser"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont base = font();
    base.setPointSize(8);
    setFont(base);

    buildBasicPart();
    buildAdvancedPart();
    connectBehaviour();

    // The advanced part lies below the basic height, so basic mode simply
    // cuts it off.
    setFixedSize(twips(WidthTwips), twips(BasicHeightTwips));
}

frmSetup::~frmSetup() = default;

void frmSetup::buildBasicPart()
{
    Label8_1 = makeLabel(this, "Label8(1)", QStringLiteral("KELTO   Serial Port:"), {8, 8, 112, 20});
    gPort = new QComboBox(this);
    gPort->setObjectName(QStringLiteral("gPort"));
    gPort->setEditable(false);
    for (int com = 1; com <= PortCount; ++com)
        gPort->addItem(QStringLiteral("COM ") + text::fromInt(com));
    gPort->setCurrentIndex(-1);
    gPort->setGeometry(120, 6, 76, 22);
    // The list offers the devices present; any other path can be typed.
    PortPathList = new QComboBox(this);
    PortPathList->setObjectName(QStringLiteral("PortPathList"));
    PortPathList->setGeometry(202, 6, 174, 22);
    PortPathList->setInsertPolicy(QComboBox::NoInsert);
    PortPathTF = makeField(this, "PortPathTF", QStringLiteral("Device of this COM port"), {});
    PortPathList->setLineEdit(PortPathTF);
    // Completing while the operator types would slip a present device's
    // name into the path being typed ("/dev/ttyUSB1" becoming ".../ttyUSB10").
    PortPathList->setCompleter(nullptr);
    PortHintL = makeLabel(this, "PortHintL", QString(), {8, 204, 368, 34});
    PortHintL->setWordWrap(true);
    PortHintL->hide();

    Frame1 = makeFrame(this, "Frame1", QStringLiteral("Focuser Settings"), {8, 34, 200, 104});
    MaxStepL_0 = makeLabel(Frame1, "MaxStepL(0)", QStringLiteral("Maximum Position:"), {8, 20, 118, 20});
    MaxStepTF = makeField(Frame1, "MaxStepTF", QStringLiteral("Focuser can't go beyond this"), {128, 20, 64, 20});
    MaxIncL = makeLabel(Frame1, "MaxIncL", QStringLiteral("Maximum increment:"), {8, 46, 118, 20});
    MaxIncTF = makeField(Frame1, "MaxIncTF", QStringLiteral("Programatic limit for the  move method"),
                         {128, 46, 64, 20});
    Label1 = makeLabel(Frame1, "Label1", QStringLiteral("MaxStepRate (ms)"), {8, 72, 118, 20});
    FastModeDelayTF = makeField(Frame1, "FastModeDelayTF", QStringLiteral("Do not drive unit faster than this"),
                                {128, 72, 64, 20});
    // The pulse times are carried for the flows but never shown.
    stepTimeMS_1 = makeLabel(Frame1, "stepTimeMS(1)", QStringLiteral("Step Time On (ms):"), {8, 98, 118, 20});
    StepTimeTF = makeField(Frame1, "StepTimeTF", QStringLiteral("Time in ms pulse ON"), {128, 98, 64, 20});
    LptL_1 = makeLabel(Frame1, "LptL(1)", QStringLiteral("Step Time Off (ms)"), {8, 124, 118, 20});
    StepTimeOffTF = makeField(Frame1, "StepTimeOffTF", QStringLiteral("Time in ms pulse OFF"), {128, 124, 64, 20});
    for (QWidget *w : QList<QWidget *>{stepTimeMS_1, StepTimeTF, LptL_1, StepTimeOffTF})
        w->hide();
    // Below the frame's visible area: the operator never sees the step size,
    // yet it is filled and read like every other field.
    StepSizeL = makeLabel(Frame1, "StepSizeL", QStringLiteral("Step Size (microns):"), {8, 150, 118, 20});
    StepSizeTF = makeField(Frame1, "StepSizeTF", QStringLiteral("One step equals X microns at the focus plane"),
                           {128, 150, 64, 20});
    // Keys typed into a field nobody can see would change the step size
    // unnoticed.
    StepSizeTF->setFocusPolicy(Qt::NoFocus);

    Frame2_0 = makeFrame(this, "Frame2(0)", QStringLiteral("Focuser Type"), {216, 34, 160, 164});
    optType_0 = new QRadioButton(QStringLiteral("Absolute"), Frame2_0);
    optType_0->setObjectName(QStringLiteral("optType(0)"));
    optType_0->setToolTip(QStringLiteral("Simulate on absolute focuser"));
    optType_0->setGeometry(8, 20, 72, 20);
    optType_0->setChecked(true);
    optType_1 = new QRadioButton(QStringLiteral("Relative"), Frame2_0);
    optType_1->setObjectName(QStringLiteral("optType(1)"));
    optType_1->setToolTip(QStringLiteral("Simulate a relative focuser"));
    optType_1->setGeometry(82, 20, 74, 20);
    chkHalfStep = makeCheck(Frame2_0, "chkHalfStep", QStringLiteral("Half Step"), QStringLiteral("Half step motor"),
                            {8, 44, 144, 20});
    chkFullTorque = makeCheck(Frame2_0, "chkFullTorque", QStringLiteral("Full Torque"),
                              QStringLiteral("Full torque stepping to motor"), {8, 66, 144, 20});
    chkCoilsOff = makeCheck(Frame2_0, "chkCoilsOff", QStringLiteral("Coils Off"),
                            QStringLiteral("Turn coils off after stepping"), {8, 88, 144, 20});
    Label8_0 = makeLabel(Frame2_0, "Label8(0)", QStringLiteral("Phase  Select"), {8, 114, 84, 20});
    phaseSelectTF = makeField(Frame2_0, "phaseSelectTF",
                              QStringLiteral("Select phase order for motor driving, 0-1-2fwd,3-4-5rev"),
                              {96, 114, 50, 20});
    chkReverse = makeCheck(Frame2_0, "chkReverse", QStringLiteral("Reverse Direc"),
                           QStringLiteral("Reverse direction of focuser"), {8, 138, 144, 20});
    chkReverse->hide();
    chkReverse->setEnabled(false);

    cmdResetPos = makeButton(this, "cmdResetPos", QStringLiteral("Reset Position"), {8, 148, 110, 26});
    chkAlwaysTop = makeCheck(this, "chkAlwaysTop", QStringLiteral("Always on Top"),
                             QStringLiteral("Focus handset will float on top"), {8, 182, 130, 20});
    tick(chkAlwaysTop, true);
    picASCOM = new ClickablePicture(this);
    picASCOM->setObjectName(QStringLiteral("picASCOM"));
    picASCOM->setText(QStringLiteral("ASCOM"));
    picASCOM->setAlignment(Qt::AlignCenter);
    picASCOM->setGeometry(136, 146, 72, 56);

    cmdAdvanced = makeButton(this, "cmdAdvanced", QStringLiteral("Advanced >>"), {8, 242, 110, 28});
    cmdCancel = makeButton(this, "cmdCancel", QStringLiteral("&Cancel"), {200, 242, 84, 28});
    cmdOK = makeButton(this, "cmdOK", QStringLiteral("&OK"), {292, 242, 84, 28});
    cmdOK->setDefault(true);
}

void frmSetup::buildAdvancedPart()
{
    Frame3 = makeFrame(this, "Frame3", QStringLiteral("Capabilities"), {8, 292, 196, 164});
    chkCanTemp = makeCheck(Frame3, "chkCanTemp", QStringLiteral("Temperature Sensor Detected"),
                           QStringLiteral("Has a temp probe"), {8, 20, 184, 20});
    chkCanTemp->setEnabled(false);
    chkCanTempComp = makeCheck(Frame3, "chkCanTempComp", QStringLiteral("Temperature Compensation"),
                               QStringLiteral("Allow temperature compensation"), {8, 42, 184, 20});
    chkCanStepSize = makeCheck(Frame3, "chkCanStepSize", QStringLiteral("Step Size"),
                               QStringLiteral("Allow Step Size to be programatically returned"), {8, 64, 184, 20});
    chkSynchronous = makeCheck(Frame3, "chkSynchronous", QStringLiteral("Appy Backlash on Temp comp"),
                               QStringLiteral("If temp comp then also apply backlash"), {8, 86, 184, 20});
    chkBacklashDir = makeCheck(
        Frame3, "chkBacklashDir", QStringLiteral("Backlash Dir = IN"),
        QStringLiteral("If checked w/Backlash enabled then backilash on IN direction, else OUT direction"),
        {8, 108, 184, 20});
    chkCanHalt = makeCheck(Frame3, "chkCanHalt", QStringLiteral("Halt"), QStringLiteral("Allow Halt programatically"),
                           {8, 130, 184, 20});
    chkCanHalt->hide();

    Frame4_1 = makeFrame(this, "Frame4(1)", QStringLiteral("Temperature "), {210, 292, 166, 172});
    TempCurL_0 = makeLabel(Frame4_1, "TempCurL(0)", QStringLiteral("Current Temperature:"), {8, 20, 116, 20});
    TempCurTF = makeField(Frame4_1, "TempCurTF", QStringLiteral("Current temp"), {124, 20, 36, 20});
    TempMaxL_1 = makeLabel(Frame4_1, "TempMaxL(1)", QStringLiteral("Delta T"), {8, 44, 116, 20});
    TempMaxTF = makeField(Frame4_1, "TempMaxTF", QStringLiteral("Do temp comp if temp changes by this amount"),
                          {124, 44, 36, 20});
    TempStepsL_1 = makeLabel(Frame4_1, "TempStepsL(1)", QStringLiteral("Steps / DeltaT:"), {8, 68, 116, 20});
    TempStepsTF = makeField(Frame4_1, "TempStepsTF", QStringLiteral("Focuser position change perDelta T change"),
                            {124, 68, 36, 20});
    chkCentigrade = makeCheck(Frame4_1, "chkCentigrade", QStringLiteral("Centigrade"),
                              QStringLiteral("Report temps in Centigrade"), {8, 92, 150, 20});
    TempMinL_1 = makeLabel(Frame4_1, "TempMinL(1)", QStringLiteral("Comp backlash:"), {8, 116, 116, 20});
    BacklashCompTF = makeField(Frame4_1, "BacklashCompTF", QStringLiteral("Steps for backlash when temp comp"),
                               {124, 116, 36, 20});
    TempPeriodL_0 = makeLabel(Frame4_1, "TempPeriodL(0)", QStringLiteral("# reading to average"), {8, 140, 116, 20});
    TempAvgCntTF = makeField(Frame4_1, "TempAvgCntTF",
                             QStringLiteral("Take this # of readings then average, max = 300"), {124, 140, 36, 20});

    lblDriverInfo = makeLabel(this, "lblDriverInfo", QString(), {8, 472, 368, 20});
}

void frmSetup::connectBehaviour()
{
    // Boxes whose behaviour also runs when code changes their value react
    // to the change itself, not to the operator's click.
    const auto update = [this] { guarded(m_state, [this] { UpdateSetupControls(); }); };
    connect(optType_0, &QRadioButton::toggled, this, [update](bool on) {
        if (on)
            update();
    });
    connect(optType_1, &QRadioButton::toggled, this, [update](bool on) {
        if (on)
            update();
    });
    for (QCheckBox *box : {chkCanTemp, chkCanTempComp, chkCanStepSize, chkSynchronous})
        connect(box, &QCheckBox::stateChanged, this, update);

    connect(chkHalfStep, &QCheckBox::stateChanged, this, [this] {
        if (ticked(chkHalfStep))
            FullTorque(false);
    });
    connect(chkFullTorque, &QCheckBox::stateChanged, this, [this] {
        if (ticked(chkFullTorque))
            HalfStep(false);
    });
    connect(chkCentigrade, &QCheckBox::stateChanged, this, &frmSetup::chkCentigrade_Click);

    connect(gPort, &QComboBox::currentIndexChanged, this, [this] { guarded(m_state, [this] { showPortPath(); }); });
    connect(cmdAdvanced, &QPushButton::clicked, this, [this] { AdvancedMode(!m_bAdvancedMode); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { guarded(m_state, [this] { cmdOK_Click(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &frmSetup::cmdCancel_Click);
    connect(cmdResetPos, &QPushButton::clicked, this, &frmSetup::cmdResetPos_Click);
    connect(picASCOM, &ClickablePicture::clicked, this, [this] { guarded(m_state, [this] { picASCOM_Click(); }); });
}

// ---- properties ----------------------------------------------------------

bool frmSetup::Result() const { return m_bResult; }

void frmSetup::AllowUnload(bool allow) { m_bAllowUnload = allow; }

bool frmSetup::AdvancedMode() const { return m_bAdvancedMode; }

void frmSetup::AdvancedMode(bool advanced)
{
    if (advanced) {
        setFixedSize(twips(WidthTwips), twips(AdvancedHeightTwips));
        cmdAdvanced->setText(QStringLiteral("<< Basic"));
    } else {
        setFixedSize(twips(WidthTwips), twips(BasicHeightTwips));
        cmdAdvanced->setText(QStringLiteral("Advanced >>"));
    }
    m_bAdvancedMode = advanced;
}

qint32 frmSetup::MaxStep()
{
    const auto converted = text::toInt32(MaxStepTF->text());
    qint32 value = INVALID_ENTRY;
    if (converted) {
        value = *converted;
    } else {
        MaxStepTF->setText(QStringLiteral("36000"));
        tell(QStringLiteral("invalid input in Maximum Position"));
    }
    if (value <= 0) {
        tell(QStringLiteral("invalid input in Maximum Position, must be > 0"));
        value = INVALID_ENTRY;
    }
    return value;
}

void frmSetup::MaxStep(qint32 v) { MaxStepTF->setText(text::fromInt(v)); }

qint32 frmSetup::StepTime()
{
    const auto converted = text::toInt32(StepTimeTF->text());
    if (!converted) {
        StepTimeTF->setText(QStringLiteral("73"));
        tell(QStringLiteral("invalid input in Step Time On, must be MaxStepRate <= StepTime <= 250, now set to 73"));
        return INVALID_ENTRY;
    }
    qint32 value = *converted;
    // Against the stored step-rate limit, not the one being edited.
    if (value < m_state.g_lFastModeDelay) {
        value = m_state.g_lFastModeDelay;
        tell(QStringLiteral("Step Time On must be: MaxStepRate <= StepTime <= 250, now set to MaxStepRate"));
    }
    if (value < 1 || value > 250) {
        value = INVALID_ENTRY;
        StepTimeTF->setText(QStringLiteral("73"));
        tell(QStringLiteral("invalid input in Step Time On, must be: MaxStepRate <= StepTime <= 250, now set to 73"));
    }
    return value;
}

void frmSetup::StepTime(qint32 v) { StepTimeTF->setText(text::fromInt(v)); }

qint32 frmSetup::phaseSelect()
{
    const auto converted = text::toInt32(phaseSelectTF->text());
    qint32 value = INVALID_ENTRY;
    if (converted) {
        value = *converted;
    } else {
        phaseSelectTF->setText(QStringLiteral("0"));
        tell(QStringLiteral("invalid input in Phase select, 0 through "));
    }
    if (value < 0 || value > 5) {
        value = INVALID_ENTRY;
        phaseSelectTF->setText(QStringLiteral("0"));
        tell(QStringLiteral("invalid input in Phase select, 0 through 5, 0-1-2fwd,3-4-5rev"));
    }
    return value;
}

void frmSetup::phaseSelect(qint32 v) { phaseSelectTF->setText(text::fromInt(v)); }

double frmSetup::StepTimeOff()
{
    const QString message = QStringLiteral("invalid input in OFF time, must be: 1 <= OFFtime <= 250");
    const auto converted = realIn(StepTimeOffTF);
    double value = INVALID_ENTRY;
    if (converted) {
        value = *converted;
    } else {
        StepTimeOffTF->setText(QStringLiteral("15"));
        tell(message);
    }
    if (roundsBelowOne(value) || value > 250) {
        value = INVALID_ENTRY;
        StepTimeOffTF->setText(QStringLiteral("15"));
        tell(message);
    }
    return value;
}

void frmSetup::StepTimeOff(double v) { showReal(StepTimeOffTF, v, text::fmt0(v)); }

double frmSetup::FastModeDelay()
{
    const auto converted = realIn(FastModeDelayTF);
    double value = INVALID_ENTRY;
    if (converted) {
        value = *converted;
    } else {
        FastModeDelayTF->setText(QStringLiteral("10"));
        tell(QStringLiteral(
            "invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10"));
    }
    // The step time may not be faster than this nor above 250: a limit
    // beyond 250 would refuse every later step time, and so every OK.
    if (roundsBelowOne(value) || value > 250) {
        value = INVALID_ENTRY;
        FastModeDelayTF->setText(QStringLiteral("10"));
        tell(QStringLiteral(
            "Invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10"));
    }
    return value;
}

void frmSetup::FastModeDelay(double v) { showReal(FastModeDelayTF, v, text::fmt0(v)); }

double frmSetup::StepSize()
{
    // Whole microns, as the field shows them, for a value typed; the stored
    // value as it was while the field still shows it.
    auto converted = realIn(StepSizeTF);
    if (converted && operatorChanged(StepSizeTF))
        converted = std::round(*converted);
    double value = INVALID_ENTRY;
    if (converted) {
        value = *converted;
    } else {
        StepSizeTF->setText(QStringLiteral("10"));
        tell(QStringLiteral("invalid input in StepSize"));
    }
    if (value <= 0) {
        value = INVALID_ENTRY;
        StepSizeTF->setText(QStringLiteral("10"));
        tell(QStringLiteral("invalid input in StepSize, must be > 0"));
    }
    return value;
}

void frmSetup::StepSize(double v) { showReal(StepSizeTF, v, text::fmt0(v)); }

qint32 frmSetup::MaxInc()
{
    const QString message = QStringLiteral("invalid input in Max Increment, must be 1000 > MaxInc > 0");
    const auto converted = text::toInt32(MaxIncTF->text());
    // A text that does not convert is tested as 0, so it fails the lower
    // bound and the operator sees the message twice.
    qint32 tested = 0;
    qint32 value = INVALID_ENTRY;
    if (converted) {
        tested = value = *converted;
    } else {
        MaxIncTF->setText(QStringLiteral("40"));
        tell(message);
    }
    if (tested <= 0) {
        MaxIncTF->setText(QStringLiteral("40"));
        value = INVALID_ENTRY;
        tell(message);
    } else if (tested > 999) {
        MaxIncTF->setText(QStringLiteral("999"));
        value = INVALID_ENTRY;
        tell(message);
    }
    return value;
}

void frmSetup::MaxInc(qint32 v) { MaxIncTF->setText(text::fromInt(v)); }

double frmSetup::TempCur()
{
    const auto converted = realIn(TempCurTF);
    if (!converted) {
        tell(QStringLiteral("invalid input in Current Temp"));
        return INVALID_ENTRY;
    }
    return *converted;
}

void frmSetup::TempCur(double v) { showReal(TempCurTF, v, text::fmt0_0(v)); }

double frmSetup::TempMax()
{
    const auto converted = realIn(TempMaxTF);
    double value = INVALID_ENTRY;
    if (converted) {
        value = *converted;
    } else {
        TempMaxTF->setText(QStringLiteral("5"));
        tell(QStringLiteral("invalid input in Delta T"));
    }
    if (value <= 0) {
        value = INVALID_ENTRY;
        TempMaxTF->setText(QStringLiteral("5"));
        tell(QStringLiteral("invalid input in Delta T, must be > 0"));
    }
    return value;
}

void frmSetup::TempMax(double v) { showReal(TempMaxTF, v, text::fmt0_00(v)); }

qint32 frmSetup::TempAvgCnt()
{
    // The sample ring has slots 1 to 300 only.
    const auto converted = text::toInt32(TempAvgCntTF->text());
    qint32 value = INVALID_ENTRY;
    if (converted)
        value = *converted;
    else
        tell(QStringLiteral("invalid input in Temp Avg Count"));
    if (value < 1 || value > 300) {
        value = INVALID_ENTRY;
        tell(QStringLiteral("invalid input in Temp Avg Count, must be 1 through 300"));
    }
    return value;
}

void frmSetup::TempAvgCnt(qint32 v) { TempAvgCntTF->setText(text::fromInt(v)); }

qint32 frmSetup::BacklashComp()
{
    const auto converted = text::toInt32(BacklashCompTF->text());
    if (!converted) {
        tell(QStringLiteral("invalid input in Backlash steps"));
        return INVALID_ENTRY;
    }
    return *converted;
}

void frmSetup::BacklashComp(qint32 v) { BacklashCompTF->setText(text::fromInt(v)); }

qint32 frmSetup::TempSteps()
{
    const auto converted = text::toInt32(TempStepsTF->text());
    qint32 value = INVALID_ENTRY;
    if (converted)
        value = *converted;
    else
        tell(QStringLiteral("invalid input in Steps/DeltaT"));
    if (value <= 0) {
        value = INVALID_ENTRY;
        tell(QStringLiteral("invalid input in Steps/DeltaT, must be > 0"));
    }
    return value;
}

void frmSetup::TempSteps(qint32 v) { TempStepsTF->setText(text::fromInt(v)); }

bool frmSetup::Absolute() const { return !optType_1->isChecked(); }

void frmSetup::Absolute(bool v) { (v ? optType_0 : optType_1)->setChecked(true); }

bool frmSetup::Synchronous() const { return ticked(chkSynchronous); }

void frmSetup::Synchronous(bool v) { tick(chkSynchronous, v); }

bool frmSetup::Centigrade()
{
    showTempUnit();
    return ticked(chkCentigrade);
}

void frmSetup::Centigrade(bool v)
{
    tick(chkCentigrade, v);
    showTempUnit();
}

bool frmSetup::Reverse() const { return ticked(chkReverse); }

void frmSetup::Reverse(bool v) { tick(chkReverse, v); }

bool frmSetup::HalfStep() const { return ticked(chkHalfStep); }

void frmSetup::HalfStep(bool v)
{
    tick(chkHalfStep, v);
    if (v)
        FullTorque(false);
}

bool frmSetup::FullTorque() const { return ticked(chkFullTorque); }

void frmSetup::FullTorque(bool v)
{
    tick(chkFullTorque, v);
    if (v)
        HalfStep(false);
}

bool frmSetup::CoilsOff() const { return ticked(chkCoilsOff); }

void frmSetup::CoilsOff(bool v) { tick(chkCoilsOff, v); }

bool frmSetup::operatorChanged(const QLineEdit *field) const
{
    const auto it = m_shown.constFind(field);
    return it == m_shown.constEnd() || field->text() != it->text;
}

void frmSetup::showReal(QLineEdit *field, double value, const QString &shown)
{
    field->setText(shown);
    m_shown.insert(field, {shown, value});
}

std::optional<double> frmSetup::realIn(const QLineEdit *field) const
{
    if (!operatorChanged(field))
        return m_shown.value(field).value;
    return text::toReal(field->text());
}

// ---- behaviour -----------------------------------------------------------

void frmSetup::Load()
{
    SetTopMost(this, true);
    m_bAllowUnload = true;
    lblDriverInfo->setText(QStringLiteral("ZEPRA-Stepper") + QStringLiteral(" Version ") +
                           text::fromInt(KELTO_VERSION_MAJOR) + QLatin1Char('.') + text::fromInt(KELTO_VERSION_MINOR) +
                           QLatin1Char('.') + text::fromInt(KELTO_VERSION_PATCH));
    UpdateSetupControls();
}

void frmSetup::Unload()
{
    done(QDialog::Rejected);
    if (!m_bAllowUnload)
        return;
    if (m_state.g_oSetup && m_state.g_oSetup->window() == this)
        m_state.g_oSetup = nullptr;
    deleteLater();
}

void frmSetup::UpdateSetupControls()
{
    MaxStepTF->setEnabled(!optType_1->isChecked());
    StepSizeTF->setEnabled(ticked(chkCanStepSize));
    chkCanTemp->setEnabled(false);

    const QList<QWidget *> temperatureControls{chkCanTempComp, TempCurTF,      TempMaxTF,
                                               TempAvgCntTF,   BacklashCompTF, chkCentigrade,
                                               chkSynchronous, TempStepsTF,    chkBacklashDir};
    frmHandBoxT *handBox = handBoxOf(m_state);
    if (ticked(chkCanTemp)) {
        for (QWidget *w : temperatureControls)
            w->setEnabled(true);
        if (handBox) {
            handBox->AllowTempCompCB->setEnabled(true);
            frmHandBoxT::setCheckValue(handBox->TempCompCB, 1);
        }
        setProbeShown(m_state, true);
        // The hand box's allow box runs its own behaviour on the change, so
        // the client-side compensation follows this box before OK.
        const bool allow = ticked(chkCanTempComp);
        if (handBox)
            frmHandBoxT::setCheckValue(handBox->AllowTempCompCB, allow ? 1 : 0);
        m_state.g_bTempComp = allow;
        if (!ticked(chkSynchronous)) {
            BacklashCompTF->setEnabled(false);
            chkBacklashDir->setEnabled(false);
        }
    } else {
        for (QWidget *w : temperatureControls)
            w->setEnabled(false);
        if (handBox) {
            handBox->AllowTempCompCB->setEnabled(false);
            frmHandBoxT::setCheckValue(handBox->TempCompCB, 0);
        }
        setProbeShown(m_state, false);
    }

    // A stored port without a list item leaves the list without a selection.
    if (m_state.g_oProfile) {
        const auto port = text::toInt32(settings::readText(*m_state.g_oProfile, settings::ComPort));
        gPort->setCurrentIndex(port && *port >= 1 && *port <= PortCount ? *port - 1 : -1);
    }
}

void frmSetup::closeEvent(QCloseEvent *event)
{
    // The dialog never closes by itself: it hides, and goes away only when
    // unloading is allowed.  The result of the last OK or Cancel stands.
    event->ignore();
    Unload();
}

void frmSetup::reject() { cmdCancel_Click(); }

void frmSetup::tell(const QString &message)
{
    if (m_state.messages)
        m_state.messages->show(message);
}

void frmSetup::showTempUnit()
{
    if (frmHandBoxT *handBox = handBoxOf(m_state))
        handBox->TempL->setText(ticked(chkCentigrade) ? QStringLiteral("Temp (°C):")
                                                                   : QStringLiteral("Temp (°F):"));
}

// The port map may have changed while the dialog was hidden (a start flag,
// another setup): show the path as it stands now, or OK would write an old
// one back.
void frmSetup::showEvent(QShowEvent *event)
{
    // Each showing starts undecided: only an OK given in it counts, so a
    // dialog closed after an OK of an earlier showing stores nothing.
    if (!event->spontaneous())
        m_bResult = false;
    offerPresentDevices();
    guarded(m_state, [this] { showPortPath(); });
    QDialog::showEvent(event);
}

void frmSetup::showPortPath()
{
    const int com = gPort->currentIndex() + 1;
    QString hint;
    if (!m_state.g_oProfile || !PortMap::validCom(com)) {
        PortPathTF->clear();
    } else {
        const PortMap map(*m_state.g_oProfile);
        PortPathTF->setText(map.devicePath(com));
        hint = m_devices.hintFor(map, com);
    }
    PortHintL->setText(hint.isEmpty() ? QString()
                                      : QStringLiteral("%1 does not exist. %2.").arg(PortMap::defaultPath(com), hint));
    PortHintL->setVisible(!hint.isEmpty());
}

void frmSetup::setSerialDevices(SerialDeviceList devices) { m_devices = std::move(devices); }

void frmSetup::offerPresentDevices()
{
    PortPathList->clear();
    PortPathList->addItems(m_devices.present());
    // No item stands selected: the field shows the port's own path.
    PortPathList->setCurrentIndex(-1);
}

void frmSetup::cmdOK_Click()
{
    Profile &profile = *m_state.g_oProfile;
    // Written as it stands, also when no port is selected (0), in the form
    // this dialog has always stored: a blank before the number (" 5").
    // The same port again is left as stored ("2" stays "2").
    const int com = gPort->currentIndex() + 1;
    if (text::toInt32(settings::readText(profile, settings::ComPort)) != com)
        settings::writeText(profile, settings::ComPort, QLatin1Char(' ') + text::fromInt(com));
    if (PortMap::validCom(com)) {
        PortMap map(profile);
        const QString path = PortPathTF->text().trimmed();
        if (path != map.devicePath(com)) {
            map.setDevicePath(com, path);
            showPortPath(); // an emptied path shows the default again
        }
    }
    m_bResult = true;
    done(QDialog::Accepted);
}

void frmSetup::cmdCancel_Click()
{
    m_bResult = false;
    done(QDialog::Rejected);
}

void frmSetup::cmdResetPos_Click()
{
    if (optType_1->isChecked()) {
        setPosition(m_state, 0);
        return;
    }
    // A maximum that is no number (or none that fits) leaves the position
    // alone; the flow's validation tells the operator about the field.
    const auto maximum = text::toReal(MaxStepTF->text());
    if (!maximum)
        return;
    const double half = text::roundHalfEven(*maximum / 2);
    if (half >= std::numeric_limits<qint32>::min() && half <= std::numeric_limits<qint32>::max())
        setPosition(m_state, qint32(half));
}

void frmSetup::chkCentigrade_Click()
{
    showTempUnit();
    emit readTemperatureRequested();
}

void frmSetup::picASCOM_Click()
{
    const QString url = m_state.g_oProfile ? links::url(*m_state.g_oProfile, links::AscomUrl)
                                           : QString::fromLatin1(links::AscomUrl.fallback);
    OpenUrl(m_state, url);
}

} // namespace kelto
