// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Messages.h"

#include <QStringList>

namespace kelto::test {

// Message boxes for tests: every text is recorded and answered at once.
class RecordingMessages : public Messages {
public:
    void show(const QString &text, const QString &title = QString(), Icon icon = Icon::None) override
    {
        texts << text;
        titles << (title.isEmpty() ? AppTitle : title);
        icons << icon;
    }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
    void clear()
    {
        texts.clear();
        titles.clear();
        icons.clear();
    }

    QStringList texts;
    QStringList titles;
    QList<Icon> icons;
};

} // namespace kelto::test
