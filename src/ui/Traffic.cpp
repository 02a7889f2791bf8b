/*
 * Passes log text on to the traffic window when its category is wanted. The four writers first ask
 * enabled, which reads the window's boxes afresh at each call, so a tick takes effect with the
 * next text.
 */
#include "ui/Traffic.h"

#include "core/DriverState.h"
#include "ui/frmShowT.h"

#include <QCheckBox>

namespace kelto::traffic {

namespace {

bool ticked(const QCheckBox *box) { return box->checkState() == Qt::Checked; }

} // namespace

bool enabled(const DriverState &s, Category c)
{
    // Null while there is no traffic window, which turns off even Always.
    const frmShowT *w = s.g_oTrafficWindow.data();
    if (!w)
        return false;
    switch (c) {
    case Category::Move:
        return ticked(w->chkMove);
    case Category::Moving:
        return ticked(w->chkMoving);
    case Category::Temp:
        return ticked(w->chkTemp);
    case Category::Other:
        return ticked(w->chkOther);
    case Category::Always:
        return true;
    }
    return false;
}

void start(DriverState &s, Category c, const QString &text)
{
    // enabled has already established that the window exists, so it can be used without another
    // test.
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficStart(text);
}

void addChar(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficChar(text);
}

void end(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficEnd(text);
}

void line(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficLine(text);
}

} // namespace kelto::traffic
