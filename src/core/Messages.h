#pragma once

#include <QString>

namespace kelto {

// Modal message boxes with an OK button, as the operator sees them.  Every
// message the driver shows goes through here, so a driver without a display
// never waits on a box nobody can see, and tests can read what was shown.
class Messages {
public:
    enum class Icon { None, Warning };

    virtual ~Messages() = default;
    // Returns when the operator has acknowledged the message.  An empty
    // title means the application's title, "ZEPRA_KELTO".
    virtual void show(const QString &text, const QString &title = QString(), Icon icon = Icon::None) = 0;
};

inline const QString AppTitle = QStringLiteral("ZEPRA_KELTO");

} // namespace kelto
