#pragma once

#include <QWidget>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kelto {

struct DriverState;

// The "ASCOM API Traffic" window: a running log of client calls by
// category, kept to its last 2000 characters.  Closing it resets the
// driver's reference to it, so callers stop logging.
class frmShowT : public QWidget {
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
    void TrafficStart(const QString &text);
    void TrafficChar(const QString &text);
    void TrafficEnd(const QString &text);
    void TrafficLine(const QString &text);

    // Space in twips kept above and below the log box.
    void TextOffset(qint16 twips);

    // The whole log as it stands.
    QString logText() const;
};

} // namespace kelto
