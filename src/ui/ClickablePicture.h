#pragma once

#include <QLabel>

namespace kelto {

// A picture the operator can click (the logos), shown with a hand pointer.
class ClickablePicture : public QLabel {
    Q_OBJECT
public:
    explicit ClickablePicture(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace kelto
