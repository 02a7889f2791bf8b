#pragma once

#include "core/Messages.h"

namespace kelto {

// Message boxes as the operator sees them: a modal box with an OK button
// when there is a display; without one (the offscreen platform of a
// headless telescope computer) the text goes to the log and the call
// returns at once, so nothing ever waits on a box nobody can see.
class MessageService : public Messages {
public:
    enum class Mode { Interactive, Log };

    explicit MessageService(Mode mode) : m_mode(mode) {}
    // Log on the offscreen and minimal platforms, Interactive elsewhere.
    static Mode modeForPlatform();

    void show(const QString &text, const QString &title = QString(), Icon icon = Icon::None) override;

private:
    Mode m_mode;
};

} // namespace kelto
