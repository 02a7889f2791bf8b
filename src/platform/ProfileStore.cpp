#include "platform/ProfileStore.h"

#include "core/DriverError.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelto {

namespace {

const QString DeviceTypeName = QStringLiteral("DeviceType");
const QString DescriptionName = QStringLiteral("Description");

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// The rename is only durable once the folder's entry is on disk too.  A file
// system that cannot sync a folder still renamed atomically, so a failure
// here is not worth refusing a write that has already taken place.
void syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

ProfileStore::ProfileStore(QString directory) : m_directory(std::move(directory)) {}

QString ProfileStore::defaultDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : xdg;
    return base + QStringLiteral("/kelto-focuser");
}

QString ProfileStore::filePath() const { return m_directory + QStringLiteral("/profile.json"); }

void ProfileStore::load()
{
    m_values.clear();
    m_loaded = true;
    m_loadFailure.clear();

    auto refuse = [this](const QString &reason) {
        m_values.clear();
        m_loadFailure = reason;
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("The settings file %1 cannot be loaded: %2. It is left as it is.")
                              .arg(quoted(filePath()), reason));
    };

    QFile file(filePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        refuse(QStringLiteral("it cannot be read (%1)").arg(file.errorString()));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        refuse(QStringLiteral("it is not valid JSON (%1 at byte %2)")
                   .arg(parseError.errorString())
                   .arg(parseError.offset));
    if (!doc.isObject())
        refuse(QStringLiteral("it does not hold an object of driver IDs"));

    Values values;
    const QJsonObject root = doc.object();
    for (auto d = root.begin(); d != root.end(); ++d) {
        if (!d.value().isObject())
            refuse(QStringLiteral("the entry %1 is not an object of subkeys").arg(quoted(d.key())));
        const QJsonObject subkeys = d.value().toObject();
        Driver &driver = values[d.key()];
        for (auto s = subkeys.begin(); s != subkeys.end(); ++s) {
            if (!s.value().isObject())
                refuse(QStringLiteral("the entry %1 / %2 is not an object of names")
                           .arg(quoted(d.key()), quoted(s.key())));
            const QJsonObject names = s.value().toObject();
            Section &section = driver[s.key()];
            for (auto n = names.begin(); n != names.end(); ++n) {
                if (!n.value().isString())
                    refuse(QStringLiteral("the value %1 / %2 / %3 is not a text")
                               .arg(quoted(d.key()), quoted(s.key()), quoted(n.key())));
                section.insert(n.key(), n.value().toString());
            }
        }
    }
    m_values = std::move(values);
}

void ProfileStore::ensureLoaded()
{
    if (!m_loaded)
        load();
}

void ProfileStore::SetDeviceType(const QString &deviceType)
{
    ensureLoaded();
    m_deviceType = deviceType;
    if (!m_registeredId.isEmpty())
        store({{m_registeredId, RegistrationSubkey, DeviceTypeName, deviceType}});
}

void ProfileStore::Register(const QString &driverId, const QString &description)
{
    QList<Entry> entries{{driverId, RegistrationSubkey, DescriptionName, description}};
    if (!m_deviceType.isEmpty())
        entries.append({driverId, RegistrationSubkey, DeviceTypeName, m_deviceType});
    store(entries);
    m_registeredId = driverId;
}

QString ProfileStore::Read(const QString &driverId, const QString &name, const QString &subkey)
{
    ensureLoaded();
    return m_values.value(driverId).value(subkey).value(name);
}

void ProfileStore::Write(const QString &driverId, const QString &name, const QString &value, const QString &subkey)
{
    store({{driverId, subkey, name, value}});
}

void ProfileStore::store(const QList<Entry> &entries)
{
    ensureLoaded();
    if (!m_loadFailure.isEmpty())
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("The settings file %1 is not written, since it could not be loaded: %2.")
                              .arg(quoted(filePath()), m_loadFailure));

    Values next = m_values;
    bool changed = false;
    for (const Entry &e : entries) {
        Section &section = next[e.driverId][e.subkey];
        const auto it = section.constFind(e.name);
        if (it == section.constEnd() || *it != e.value) {
            section.insert(e.name, e.value);
            changed = true;
        }
    }
    if (!changed)
        return;
    writeFile(next);
    m_values = std::move(next);
}

void ProfileStore::writeFile(const Values &values) const
{
    QJsonObject root;
    for (auto d = values.begin(); d != values.end(); ++d) {
        QJsonObject subkeys;
        for (auto s = d->begin(); s != d->end(); ++s) {
            QJsonObject names;
            for (auto n = s->begin(); n != s->end(); ++n)
                names.insert(n.key(), n.value());
            subkeys.insert(s.key(), names);
        }
        root.insert(d.key(), subkeys);
    }
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_directory).toStdString()), ec);
    if (ec)
        fail(QStringLiteral("its folder cannot be created (%1)").arg(QString::fromStdString(ec.message())));

    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit; until then the old file stays untouched, and a
    // failure removes the temporary file.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(reason);
    }
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        fail(reason);
    }
    if (!file.commit())
        fail(file.errorString());
    syncDirectory(m_directory);
}

void ProfileStore::fail(const QString &what) const
{
    throw DriverError(errors::ProfileFailed, ErrorSource,
                      QStringLiteral("The settings file %1 cannot be written: %2.").arg(quoted(filePath()), what));
}

} // namespace kelto
