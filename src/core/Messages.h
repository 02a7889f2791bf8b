// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace kelto {

// Message boxes with an OK button, as the operator sees them.  Every
// message the driver shows goes through here, so no procedure ever waits on
// a box (nobody may be there to click it), and tests can read what was shown.
class Messages {
public:
    enum class Icon { None, Warning };

    virtual ~Messages() = default;
    // Returns at once; the box stays until the operator closes it.  An empty
    // title means the application's title, "ZEPRA_KELTO".
    virtual void show(const QString &text, const QString &title = QString(), Icon icon = Icon::None) = 0;

    // Boxes shown while a dialog is in use belong to it, also in the moments
    // the dialog is hidden between two showings: otherwise the dialog, shown
    // again, would keep the operator from closing the box.  Null: no owner.
    virtual void setOwner(QWidget *window) { (void)window; }
};

// Makes `window` the owner of the boxes shown while this lives.
class MessageOwner {
public:
    MessageOwner(Messages *messages, QWidget *window) : m_messages(messages)
    {
        if (m_messages)
            m_messages->setOwner(window);
    }
    ~MessageOwner()
    {
        if (m_messages)
            m_messages->setOwner(nullptr);
    }
    MessageOwner(const MessageOwner &) = delete;
    MessageOwner &operator=(const MessageOwner &) = delete;

private:
    Messages *m_messages;
};

inline const QString AppTitle = QStringLiteral("ZEPRA_KELTO");

} // namespace kelto
