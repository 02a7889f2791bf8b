#include "platform/MessageService.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

namespace kelto {

MessageService::Mode MessageService::modeForPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ? Mode::Log
                                                                                          : Mode::Interactive;
}

void MessageService::show(const QString &text, const QString &title, Icon icon)
{
    const QString caption = title.isEmpty() ? AppTitle : title;
    if (m_mode == Mode::Log) {
        qWarning().noquote() << "Message:" << text;
        return;
    }
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // The hand box may float above everything; the message must not hide
    // behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

} // namespace kelto
