// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/TrafficLog.h"

#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QResizeEvent;
class QPlainTextEdit;
class QPushButton;

namespace kelto {

struct DriverState;

// The "ASCOM API Traffic" window: a running log of client calls by
// category, kept to its last 2000 characters; its four category boxes are
// the log's switches.  Closing it resets the driver's reference to it, so
// callers stop logging.
class frmShowT : public QWidget, public TrafficLog {
    Q_OBJECT
public:
    explicit frmShowT(DriverState &state, QWidget *parent = nullptr);
    ~frmShowT() override;

    QCheckBox *chkMove = nullptr;
    QCheckBox *chkMoving = nullptr;
    QCheckBox *chkTemp = nullptr;
    QCheckBox *chkOther = nullptr;
    QPushButton *cmdDisable = nullptr;
    QPushButton *cmdClear = nullptr;
    QPlainTextEdit *txtTraffic = nullptr;

    // The four append operations.
    void TrafficStart(const QString &text) override;
    void TrafficChar(const QString &text) override;
    void TrafficEnd(const QString &text) override;
    void TrafficLine(const QString &text) override;

    // Space in twips kept above and below the log box.
    void TextOffset(qint16 twips);

    // The whole log as it stands, lines separated by "\r\n".
    QString logText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void append(const QString &piece);
    // The driver stops logging here.
    void forget();
    void toggleDisabled();
    void clearLog();
    int minimumHeightPx() const;

    DriverState &m_state;
    // The log's text is kept here rather than read back from the box: the
    // box would fold "\r\n" into its own line breaks, and the 2000-character
    // tail must be cut on the characters as appended.
    QString m_log;
    qint16 m_iTextOffset = 0;
    bool m_bDisabled = false;
    bool m_bLineEnded = true;
};

// The traffic window behind a driver state's log, none while it is closed.
frmShowT *trafficWindowOf(const DriverState &s);

} // namespace kelto
