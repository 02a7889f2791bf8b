// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Messages.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QMessageBox;

namespace kelto {

// Message boxes as the operator sees them: a box with an OK button when
// there is a display, shown without waiting for the click; without one (the
// offscreen platform of a headless telescope computer) the text goes to the
// log only.  Every text is logged as a warning, box or not.  Either way the
// call returns at once, so nothing ever waits on a box.
class MessageService : public Messages {
public:
    enum class Mode { Interactive, Log };

    explicit MessageService(Mode mode) : m_mode(mode) {}
    // Log on the offscreen and minimal platforms, Interactive elsewhere.
    static Mode modeForPlatform();

    void show(const QString &text, const QString &title = QString(), Icon icon = Icon::None) override;
    void setOwner(QWidget *window) override { m_owner = window; }

    // The last word of a process that cannot go on: with a display it
    // returns once the operator has closed the box, since the process would
    // take a box shown as usual with it before anyone could read it.
    void showBeforeExit(const QString &text);

private:
    QMessageBox *present(const QString &text, const QString &title, Icon icon);

    Mode m_mode;
    QPointer<QWidget> m_owner;
    // The boxes shown and not yet closed, oldest first.
    QList<QPointer<QMessageBox>> m_open;
};

} // namespace kelto
