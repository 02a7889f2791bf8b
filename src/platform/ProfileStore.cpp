// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProfileStore.h"

#include "core/DriverError.h"
#include "core/TextFormat.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kelto {

namespace {

// Keeps settings as texts under driver ID, subkey and name, in one JSON file and in memory. The
// first access loads the file and reads are answered from memory. A change goes through store(),
// which reads the file again, merges the entries into what it finds there and replaces the file by
// a rename, so edits made to it meanwhile survive. An unusable file is not written over: after a
// failed load writes are refused until a load succeeds, while a file that becomes unusable later
// has its changes wait in m_unwritten.
const QString DeviceTypeName = QStringLiteral("DeviceType");
const QString DescriptionName = QStringLiteral("Description");

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Reads errno, so it must be called before anything else that may change it.
QString lastSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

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

// The bytes of the file at `path`; nothing when there is no such file.  Only
// a regular file of sane size is read: the open does not wait for a FIFO's
// writer, and a device (or a link to one) is refused before it is read.
// Sets `problem` when the file is there but is not to be read.
std::optional<QByteArray> readSettingsFile(const QString &path, QString &problem)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Both codes mean that no such file exists, which is normal on a first start. Nothing is
        // returned and `problem` stays empty; callers tell a missing file from an unusable one by
        // that.
        if (errno != ENOENT && errno != ENOTDIR)
            problem = QStringLiteral("it cannot be opened (%1)").arg(lastSystemError());
        return std::nullopt;
    }
    // Runs after the reason text of a return below has been built, so close() cannot disturb the
    // errno it is made from.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    // Asks the open descriptor, not the path, so the checks concern the very file that is read.
    if (::fstat(fd, &st) != 0) {
        problem = QStringLiteral("it cannot be read (%1)").arg(lastSystemError());
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(ProfileStore::MaxFileBytes);
    if (st.st_size > ProfileStore::MaxFileBytes) {
        problem = tooLarge;
        return std::nullopt;
    }
    // The size may change under us: reading on to one byte beyond the limit
    // tells.
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any byte arrived; it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = QStringLiteral("it cannot be read (%1)").arg(lastSystemError());
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(chunk, n);
        // Checked after each chunk, so no more than 16384 bytes beyond the limit are ever held.
        if (bytes.size() > ProfileStore::MaxFileBytes) {
            problem = tooLarge;
            return std::nullopt;
        }
    }
    return bytes;
}

// The copy's name keeps only letters, digits and dots of the version, so no
// text in the settings can make it a path.
QString cleanedLabel(const QString &label)
{
    // "6.1 beta/2" becomes "6.1beta2". A label without any such character becomes empty, and
    // keepCopy then leaves the version part out of the name.
    QString cleaned;
    for (const QChar c : label)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.')
            cleaned += c;
    return cleaned;
}

} // namespace

// Nothing on disk is touched until the first access.
ProfileStore::ProfileStore(QString directory) : m_directory(std::move(directory)) {}

QString ProfileStore::defaultDirectory()
{
    // A relative value is to be ignored: it would depend on where the driver
    // happened to be started.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With /srv/cfg in the variable the folder is /srv/cfg/kelto-focuser; an unset variable reads
    // as an empty text, which is not absolute, and gives .config below the home folder.
    const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kelto-focuser");
}

QString ProfileStore::filePath() const { return m_directory + QStringLiteral("/profile.json"); }

// Parses the file into a Disk of its own and changes no member, so each caller decides whether to
// take the values over. Without a file the Disk comes back as it was constructed.
ProfileStore::Disk ProfileStore::readDisk() const
{
    Disk disk;
    // One bad entry makes the whole file unusable. The values gathered so far are dropped, because
    // a later write built on half a file would lose the other half.
    auto refuse = [&disk](const QString &reason) {
        disk.state = Disk::State::Unusable;
        disk.values.clear();
        disk.problem = reason;
        return disk;
    };

    QString problem;
    const std::optional<QByteArray> bytes = readSettingsFile(filePath(), problem);
    // Must come before the test of `bytes`, which is empty for a missing and for an unusable file
    // alike.
    if (!problem.isEmpty())
        return refuse(problem);
    if (!bytes)
        return disk;

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("it is not valid JSON (%1 at byte %2)")
                          .arg(parseError.errorString())
                          .arg(parseError.offset));
    if (!doc.isObject())
        return refuse(QStringLiteral("it does not hold an object of driver IDs"));

    const QJsonObject root = doc.object();
    for (auto d = root.begin(); d != root.end(); ++d) {
        if (!d.value().isObject())
            return refuse(QStringLiteral("the entry %1 is not an object of subkeys").arg(quoted(d.key())));
        const QJsonObject subkeys = d.value().toObject();
        // Indexing creates the entry before its contents are seen, so a driver ID with an empty
        // object is kept and written back.
        Driver &driver = disk.values[d.key()];
        for (auto s = subkeys.begin(); s != subkeys.end(); ++s) {
            if (!s.value().isObject())
                return refuse(QStringLiteral("the entry %1 / %2 is not an object of names")
                                  .arg(quoted(d.key()), quoted(s.key())));
            const QJsonObject names = s.value().toObject();
            Section &section = driver[s.key()];
            for (auto n = names.begin(); n != names.end(); ++n) {
                // Other JSON types are refused, not converted: "5" is accepted, a bare 5 is not.
                if (!n.value().isString())
                    return refuse(QStringLiteral("the value %1 / %2 / %3 is not a text")
                                      .arg(quoted(d.key()), quoted(s.key()), quoted(n.key())));
                section.insert(n.key(), n.value().toString());
            }
        }
    }
    disk.state = Disk::State::Parsed;
    return disk;
}

// Starts over from the file: the values in memory and the entries waiting in m_unwritten are
// dropped first. A missing file gives an empty set and no error.
void ProfileStore::load()
{
    m_values.clear();
    m_unwritten.clear();
    // Set before the read, so a failed load throws once and is not repeated by each access. Reads
    // after it find empty values, and store() refuses with the reason kept in m_loadFailure.
    m_loaded = true;
    m_loadFailure.clear();

    Disk disk = readDisk();
    if (disk.state == Disk::State::Unusable) {
        m_loadFailure = disk.problem;
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("The settings file %1 cannot be loaded: %2. It is left as it is.")
                              .arg(quoted(filePath()), disk.problem));
    }
    m_values = std::move(disk.values);
}

// Takes over what was edited in the file while the driver runs. Unlike load(), it leaves the
// values in memory alone when the file turns out to be unusable.
void ProfileStore::reread()
{
    ensureLoaded();
    // Replacing m_values now would hide the waiting entries from Read until the next write brought
    // them back.
    if (!m_unwritten.isEmpty())
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("Settings changed while the file %1 could not be written are not in it "
                                         "yet, so it is not read again")
                              .arg(quoted(filePath())));
    Disk disk = readDisk();
    if (disk.state == Disk::State::Unusable)
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("The settings file %1 cannot be read again: %2. The settings stay as they "
                                         "were")
                              .arg(quoted(filePath()), disk.problem));
    m_values = std::move(disk.values);
}

void ProfileStore::ensureLoaded()
{
    if (!m_loaded)
        load();
}

void ProfileStore::SetDeviceType(const QString &deviceType)
{
    ProfileBatch batch;
    batch.deviceType = deviceType;
    writeBatch(batch);
}

void ProfileStore::Register(const QString &driverId, const QString &description)
{
    ProfileBatch batch;
    batch.registrations.append({driverId, description});
    writeBatch(batch);
}

QString ProfileStore::Read(const QString &driverId, const QString &name, const QString &subkey)
{
    ensureLoaded();
    // value() gives an empty text for an unknown driver ID, subkey or name and, unlike indexing,
    // creates no entry on the way.
    return m_values.value(driverId).value(subkey).value(name);
}

void ProfileStore::Write(const QString &driverId, const QString &name, const QString &value, const QString &subkey)
{
    store({{driverId, subkey, name, value}});
}

// Collects the whole batch into one list, so store() writes the file at most once. The device type
// and the last registered ID are changed in copies and taken over at the end; if store() throws,
// the members stay as they were.
void ProfileStore::writeBatch(const ProfileBatch &batch)
{
    QString deviceType = m_deviceType;
    QString registeredId = m_registeredId;
    QList<Entry> entries;
    // A null text means that the batch sets no device type; an empty one that is not null does set
    // it.
    if (!batch.deviceType.isNull()) {
        deviceType = batch.deviceType;
        // The type is stored with the driver registered last. Before any registration it is only
        // remembered, and the loop below adds it to those that follow.
        if (!registeredId.isEmpty())
            entries.append({registeredId, RegistrationSubkey, DeviceTypeName, deviceType});
    }
    // With a device type set, registering A and then B makes four entries, a description and a
    // type for each, and B is the one a later change of type goes to.
    for (const auto &[driverId, description] : batch.registrations) {
        entries.append({driverId, RegistrationSubkey, DescriptionName, description});
        if (!deviceType.isEmpty())
            entries.append({driverId, RegistrationSubkey, DeviceTypeName, deviceType});
        registeredId = driverId;
    }
    for (const ProfileBatch::Write &w : batch.writes)
        entries.append({w.driverId, w.subkey, w.name, w.value});

    // Even an empty batch loads the file if that has not happened yet, so an unusable one is
    // reported here too.
    if (entries.isEmpty()) {
        m_lastWriteReachedFile = false;
        ensureLoaded();
    } else {
        store(entries);
    }
    m_deviceType = deviceType;
    m_registeredId = registeredId;
}

// Ends in one of three ways: an exception, entries kept in memory for later, or a merge with the
// file. m_lastWriteReachedFile is true only if this call wrote the file.
void ProfileStore::store(const QList<Entry> &entries)
{
    m_lastWriteReachedFile = false;
    ensureLoaded();
    // ensureLoaded() throws only on the first attempt, so this test refuses the writes that come
    // after it.
    if (!m_loadFailure.isEmpty())
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("The settings file %1 is not written, since it could not be loaded: %2.")
                              .arg(quoted(filePath()), m_loadFailure));

    Disk disk = readDisk();
    if (disk.state == Disk::State::Unusable) {
        // Written over, the file would lose what its editor meant to put
        // there; kept in memory, the values reach it once it loads again.
        for (const Entry &e : entries)
            m_values[e.driverId][e.subkey].insert(e.name, e.value);
        // Appended in order, repeated names included; on replay the last one wins.
        m_unwritten += entries;
        // A run of failing writes gives one notice, not one for each changed setting.
        if (!std::exchange(m_toldUnusable, true)) {
            const QString notice = QStringLiteral("The settings file %1 is left as it is: %2. Changed settings are "
                                                  "kept and written once the file can be read again.")
                                       .arg(quoted(filePath()), disk.problem);
            if (m_notice)
                m_notice(notice);
            else
                qWarning().noquote() << notice;
        }
        return;
    }

    // A missing file (removed while the driver runs) gets what the driver
    // knows, not only these entries.
    Values next = disk.state == Disk::State::Parsed ? std::move(disk.values) : m_values;
    bool changed = false;
    // The waiting entries go first, so the newer value wins: with 5 waiting and 7 in this call, 5
    // is inserted and then replaced by 7.
    for (const QList<Entry> *list : std::initializer_list<const QList<Entry> *>{&m_unwritten, &entries}) {
        for (const Entry &e : *list) {
            Section &section = next[e.driverId][e.subkey];
            const auto it = section.constFind(e.name);
            // Equal values are skipped, so storing a setting again as it is does not rewrite the
            // file.
            if (it == section.constEnd() || *it != e.value) {
                section.insert(e.name, e.value);
                changed = true;
            }
        }
    }
    // Throws on failure, before the members below change: m_values and the waiting entries then
    // stay as they were.
    if (changed)
        writeFile(next);
    m_lastWriteReachedFile = changed;
    m_values = std::move(next);
    m_unwritten.clear();
    // Told again only once a write has shown the file usable.
    if (changed)
        m_toldUnusable = false;
}

// Builds the complete document from `values`; whatever is not in there is gone from the file
// afterwards.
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
    writeAtomically(filePath(), QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// Copies the bytes, not the parsed values, so a file with broken JSON is kept as well. Returns the
// copy's path, or an empty text when there is no file to copy.
QString ProfileStore::keepCopy(const QString &label)
{
    QString problem;
    const std::optional<QByteArray> bytes = readSettingsFile(filePath(), problem);
    if (!problem.isEmpty())
        throw DriverError(errors::ProfileFailed, ErrorSource,
                          QStringLiteral("The settings file %1 cannot be copied before its values are replaced: %2.")
                              .arg(quoted(filePath()), problem));
    if (!bytes)
        return {};

    const QString cleaned = cleanedLabel(label);
    const QString stem = cleaned.isEmpty() ? filePath() : filePath() + QLatin1Char('.') + cleaned;
    QString copy = stem + QStringLiteral(".bak");
    // Earlier copies are not overwritten: after profile.json.6.1.bak come profile.json.6.1-2.bak
    // and profile.json.6.1-3.bak.
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".bak");
    writeAtomically(copy, *bytes);
    qWarning().noquote() << QStringLiteral("The settings of version %1 are about to be replaced by the defaults; the "
                                           "file as it was is kept as %2")
                                .arg(quoted(label), quoted(copy));
    return copy;
}

void ProfileStore::writeAtomically(const QString &path, const QByteArray &bytes) const
{
    std::error_code ec;
    // A folder that exists already is no error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_directory).toStdString()), ec);
    if (ec)
        fail(path, QStringLiteral("its folder cannot be created (%1)").arg(QString::fromStdString(ec.message())));

    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit; until then the old file stays untouched, and a
    // failure removes the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    // The flush hands buffered bytes to the system, since the fsync below covers only what has
    // arrived there. A short write counts as a failure.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken before cancelWriting(), which may replace the error.
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(path, reason);
    }
    // The contents must be on disk before the rename, or a power cut could leave the new name on
    // an incomplete file.
    if (::fsync(file.handle()) != 0) {
        const QString reason = lastSystemError();
        file.cancelWriting();
        fail(path, reason);
    }
    if (!file.commit())
        fail(path, file.errorString());
    syncDirectory(m_directory);
}

// Always throws, so the callers need no return after it.
void ProfileStore::fail(const QString &path, const QString &what) const
{
    throw DriverError(
        errors::ProfileFailed, ErrorSource,
        text::sentence(QStringLiteral("The settings file %1 cannot be written: %2").arg(quoted(path), what)));
}

} // namespace kelto
