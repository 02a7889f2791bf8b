// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the INDI interface's input path: the bytes a client
// sends, through the session (the incremental reader and its limits, the
// request checks) into the focuser device and back out.
//
// An input is one client's stream, with two leading bytes that set the
// scene: the first says what the driver shows (bit 0 linked, 1 port open,
// 2 absolute, 3 moving, 4 sensor, 5 compensation available, 6 on, 7 stored
// positions), the second how the stream is cut into pieces (1 to 64 bytes),
// so every property is defined in some inputs and every element arrives
// split in every way.  A request that reaches the driver is refused at once
// ("no driver behind this device"): the whole road up to the driver's
// operations runs as a network request runs it, with no device behind it.
//
// Besides crashes and sanitizer findings, the run aborts when what the
// device sends is not a stream of well-formed INDI elements, when a session
// takes input after it gave up, or when the answers grow beyond what the
// input could ask for.

#include "indi/FocuserDevice.h"
#include "indi/Session.h"
#include "indi/StreamReader.h"

#include <QByteArray>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace kelto;
using namespace kelto::indi;

[[noreturn]] void fault(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "fault: %s\n%s\n", what, detail.left(2000).constData());
    std::abort();
}

class Host : public DeviceHost {
public:
    DeviceSnapshot snapshot() override { return scene; }
    void run(quint64, Kind, std::function<void(Focuser &)>,
             std::function<void(const std::optional<QString> &)> done) override
    {
        done(QStringLiteral("no driver behind this device"));
    }
    void broadcast(const QByteArray &bytes) override { sent += bytes; }
    QString timestamp() override { return QStringLiteral("2024-05-01T21:00:00"); }
    QStringList presentDevices() override { return {QStringLiteral("/dev/ttyUSB0")}; }
    // Nothing runs later: each input is judged by what it does at once.
    void after(int, std::function<void()>) override {}

    DeviceSnapshot scene;
    QByteArray sent;
};

class NoObjects : public ClientObjects {
public:
    void release(quint64) override {}
};

class Output : public SessionOutput {
public:
    explicit Output(QByteArray &into) : m_into(into) {}
    void send(const QByteArray &bytes) override { m_into += bytes; }

private:
    QByteArray &m_into;
};

DeviceSnapshot sceneFrom(std::uint8_t bits)
{
    DeviceSnapshot d;
    d.linked = bits & 1;
    d.portOpen = bits & 2;
    d.absolute = bits & 4;
    d.moving = bits & 8;
    d.hasSensor = bits & 16;
    d.tempCompAvailable = bits & 32;
    d.tempCompOn = bits & 64;
    d.storedPositions = bits & 128;
    d.position = 1200;
    d.maxStep = 36000;
    d.maxIncrement = 999;
    d.temperatureC = 18.5;
    return d;
}

void checkWellFormed(const QByteArray &out)
{
    static const QSet<QString> Tags{
        QStringLiteral("defTextVector"), QStringLiteral("defNumberVector"), QStringLiteral("defSwitchVector"),
        QStringLiteral("setTextVector"), QStringLiteral("setNumberVector"), QStringLiteral("setSwitchVector"),
        QStringLiteral("delProperty"),   QStringLiteral("message"),         QStringLiteral("pingReply"),
    };
    StreamReader reader(1 << 30, 8);
    for (const XmlElement &e : reader.feed(out))
        if (!Tags.contains(e.tag))
            fault("the device sent an element that is not INDI's", e.tag.toUtf8());
    if (reader.failed())
        fault("the device sent malformed XML", reader.error().toUtf8() + "\n" + out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    Host host;
    host.scene = sceneFrom(data[0]);
    const qsizetype piece = data[1] % 64 + 1;
    const QByteArrayView stream(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);

    DeviceInfo info;
    info.name = QStringLiteral("ZEPRA KELTO");
    info.driverName = QStringLiteral("ZEPRA KELTO Stepper Focuser Controller");
    info.driverExec = QStringLiteral("kelto-focuser");
    info.driverVersion = QStringLiteral("6.0.4");
    FocuserDevice device(info, host);
    NoObjects objects;
    QByteArray told;
    Output output(told);
    {
        const auto session = std::make_shared<Session>(1, device, objects, output);
        bool open = true;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            const bool took = session->receive(stream.sliced(at, std::min(piece, stream.size() - at)));
            if (!open && took)
                fault("a session took input after it gave up");
            open = open && took;
        }
    }
    // Every element of input is at least a few bytes; no answer is more
    // than the whole device (a dozen properties) plus a message.
    const qsizetype bound = (stream.size() / 4 + 2) * 16 * 1024;
    if (host.sent.size() + told.size() > bound)
        fault("answers out of all proportion to the input", QByteArray::number(host.sent.size() + told.size()));
    checkWellFormed(host.sent);
    checkWellFormed(told);
    return 0;
}
