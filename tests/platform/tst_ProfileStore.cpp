// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/TextFormat.h"
#include "platform/ProfileStore.h"
#include "support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelto;

namespace {

// Doubles as the top-level JSON key of the stored file. The raw JSON rows further down spell this
// ID out, so changing it here alone would make them describe an unrelated driver.
const QString Id = QStringLiteral("ZEPRA_KELTO.Focuser");
const QString Caps = QStringLiteral("Capabilities");

// Set in the environment of a child copy of this executable, which then
// writes value sets into that folder until it is killed.
constexpr const char *WriterDirVariable = "KELTO_PROFILE_WRITER_DIR";

// A name identifies a value only together with its subkey. An empty subkey means the driver's main
// section, which the file stores under the empty JSON key.
struct Key {
    QString subkey, name;
};

// The writer's order: a complete round writes every key with one counter.
const QList<Key> &writerKeys()
{
    // Built on the first call and shared afterwards: Main0 to Main5, then Caps0 to Caps5. The
    // order is part of the test, because the parent reads the counters back in this sequence and
    // expects a newer value only at its front.
    static const QList<Key> keys = [] {
        QList<Key> k;
        for (int i = 0; i < 6; ++i)
            k.append({QString(), QStringLiteral("Main%1").arg(i)});
        for (int i = 0; i < 6; ++i)
            k.append({Caps, QStringLiteral("Caps%1").arg(i)});
        return k;
    }();
    return keys;
}

// Returns the round last stored under a key. An absent key reads as empty text and counts as 0, so
// a new store starts before round 1. Text that does not convert gives -1, which the writer does
// not produce.
qint64 counterOf(ProfileStore &store, const Key &key)
{
    const QString t = store.Read(Id, key.name, key.subkey);
    return t.isEmpty() ? 0 : text::toInt32(t).value_or(-1);
}

// Body of the child process. It loads what the previous writer left, reports on standard output
// that it is about to write, then writes rounds until it is killed or its time is up. A store
// error ends it with exit code 2.
int runWriter(const QString &directory)
{
    // Never outlive the test that started us, even if it dies first.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Loading sits inside the try as well, so a file damaged by the previous kill is reported as a
    // store error instead of ending the child with an uncaught exception.
    try {
        ProfileStore store(directory);
        store.load();
        // Finish the round a killed writer left: its keys already holding
        // the counter are rewritten unchanged.
        qint64 round = counterOf(store, writerKeys().last());
        // The parent waits for this output before it starts its random delay, so it comes after
        // loading and after the stored counter has been read.
        std::puts("writing");
        // Standard output is a pipe here and therefore buffered. Without the flush the word would
        // stay in the child and the parent would give up after 5 seconds.
        std::fflush(stdout);
        // Ends the loop if no kill arrives. The deadline is checked between rounds, so a round
        // that has begun is still finished.
        const QDeadlineTimer safety(20000);
        while (!safety.hasExpired()) {
            // Example: the last key holds 7 and Main0 to Main3 already hold 8. The round becomes
            // 8, four writes change nothing and the other eight bring the rest up to 8. Starting
            // from the first key's counter would give 9 and put 9 beside 7, a gap the parent
            // rejects.
            ++round;
            for (const Key &key : writerKeys())
                store.Write(Id, key.name, text::fromInt(round), key.subkey);
        }
    } catch (const DriverError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}

// Identifies one state of a file on disk. Replacing the file by another one changes the inode,
// rewriting it in place changes the modification time, so either way of writing makes two stamps
// differ.
struct FileStamp {
    ino_t inode;
    qint64 mtimeSec, mtimeNsec;
    bool operator==(const FileStamp &) const = default;
};

// Gives no value when the path cannot be examined. Two such results compare equal, so a caller
// must first make sure that its reference stamp holds a value.
std::optional<FileStamp> stampOf(const QString &path)
{
    // The word struct is required: the function of the same name hides the type.
    struct stat st;
    // The encoded path is a temporary that lives until the end of this full expression, which is
    // long enough for the call. Keeping the pointer for later use would not be.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// An unreadable or missing file gives the same empty array as an empty one. Where that difference
// matters, the caller also has to check that the file exists.
QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The checks return from this helper and not from the test that called it. A failure is recorded,
// but the caller carries on with its next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // Truncating keeps the tail of longer old contents from surviving behind shorter new ones. The
    // file is closed when the object goes out of scope, so a store may read it right after the
    // call.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Runs `operation`, which must fail with the store's error naming `path`.
void expectStoreError(const std::function<void()> &operation, const QString &path)
{
    // Only DriverError is handled. An exception of another type passes through to the caller, and
    // a normal return of the operation falls through to the failure at the end.
    try {
        operation();
    } catch (const DriverError &e) {
        QCOMPARE(e.number(), errors::ProfileFailed);
        QCOMPARE(e.source(), ProfileStore::ErrorSource);
        QVERIFY2(e.description().contains(path), qPrintable(e.description()));
        return;
    }
    QFAIL("no DriverError thrown");
}

} // namespace

// Lets a test table hold an optional byte array, which defaultDirectory needs to tell an unset
// variable from an empty one. The macro specialises a Qt template and so has to stand outside the
// anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class tst_ProfileStore : public QObject {
    Q_OBJECT
private slots:
    // Reads the values back three times: right after their own write, after the whole list is
    // written, and through a second store. The middle pass catches a later write that lands on an
    // earlier value of the same name.
    void valuesPersistAcrossInstances()
    {
        QTemporaryDir tmp;
        // Missing parents are created on the first write.
        const QString dir = tmp.path() + QStringLiteral("/a/b/kelto-focuser");
        struct Value {
            QString driverId, subkey, name, value;
        };
        // One name under two subkeys and two driver IDs must stay four values.
        const QList<Value> values{
            {Id, QString(), QStringLiteral("Position"), QStringLiteral("20000")},
            {Id, QString(), QStringLiteral("COM PortF"), QStringLiteral(" 3")},
            {Id, QString(), QStringLiteral("DescriptionPosition0"), QStringLiteral("M31 \"core\" – Ørsted\nline 2")},
            {Id, QString(), QStringLiteral("Left"), QString()},
            {Id, QString(), QStringLiteral("Shared"), QStringLiteral("main")},
            {Id, Caps, QStringLiteral("Shared"), QStringLiteral("caps")},
            {QStringLiteral("Other.Focuser"), QString(), QStringLiteral("Shared"), QStringLiteral("other")},
            {QStringLiteral("Other.Focuser"), Caps, QStringLiteral("Shared"), QStringLiteral("other caps")},
        };

        ProfileStore first(dir);
        first.load();
        // Loading from a folder that does not exist yet succeeds, and a value that was not stored
        // reads as empty text.
        QCOMPARE(first.Read(Id, QStringLiteral("Position")), QString());
        for (const Value &v : values) {
            first.Write(v.driverId, v.name, v.value, v.subkey);
            QCOMPARE(first.Read(v.driverId, v.name, v.subkey), v.value);
        }
        for (const Value &v : values)
            QCOMPARE(first.Read(v.driverId, v.name, v.subkey), v.value);

        // The first store is still alive and nothing has told it to flush, so the second one finds
        // the values only if they were on disk when Write returned.
        ProfileStore second(dir);
        second.load();
        for (const Value &v : values)
            QCOMPARE(second.Read(v.driverId, v.name, v.subkey), v.value);
        // Position exists in the main section alone. A lookup under a subkey must not fall back to
        // it.
        QCOMPARE(second.Read(Id, QStringLiteral("Position"), Caps), QString());
        QCOMPARE(second.Read(Id, QStringLiteral("Never")), QString());
    }

    // The file is meant to be read and mended by hand: plain nested objects.
    void fileIsNestedJson()
    {
        // Checks the layout with Qt's JSON classes instead of a second store, because a store that
        // reads its own mistakes back would hide them. The nesting is driver ID, then subkey, then
        // name, then the value as text.
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        store.load();
        // Register is given no device type. The DeviceType entry expected below comes from this
        // call, so it has to precede the registration.
        store.SetDeviceType(QStringLiteral("Focuser"));
        store.Register(Id, QStringLiteral("ZEPRA KELTO STEPPER Focuser Controller"));
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("20000"));
        store.Write(Id, QStringLiteral("TempMax"), QStringLiteral("5"), Caps);

        QCOMPARE(store.filePath(), tmp.path() + QStringLiteral("/profile.json"));
        const QByteArray bytes = contentsOf(store.filePath());
        // Compact JSON has no line breaks at all, so a single newline already shows that the file
        // is written in indented form.
        QVERIFY(bytes.contains('\n'));
        const QJsonObject driver = QJsonDocument::fromJson(bytes).object().value(Id).toObject();
        // toString returns empty text for a JSON number, so this also proves that 20000 is stored
        // as text. If parsing had failed, the lookups would end in empty objects and fail here
        // too.
        QCOMPARE(driver.value(QString()).toObject().value(QStringLiteral("Position")).toString(),
                 QStringLiteral("20000"));
        QCOMPARE(driver.value(Caps).toObject().value(QStringLiteral("TempMax")).toString(), QStringLiteral("5"));
        const QJsonObject registration = driver.value(ProfileStore::RegistrationSubkey).toObject();
        QCOMPARE(registration.value(QStringLiteral("DeviceType")).toString(), QStringLiteral("Focuser"));
        QCOMPARE(registration.value(QStringLiteral("Description")).toString(),
                 QStringLiteral("ZEPRA KELTO STEPPER Focuser Controller"));
    }

    void unchangedValuesCauseNoDiskWrite()
    {
        QTemporaryDir tmp;
        {
            // This store exists only to create the file. A second instance then repeats the same
            // calls, as a restarted driver would.
            ProfileStore store(tmp.path());
            store.load();
            store.SetDeviceType(QStringLiteral("Focuser"));
            store.Register(Id, QStringLiteral("desc"));
            store.Write(Id, QStringLiteral("Position"), QStringLiteral("20000"));
        }
        ProfileStore store(tmp.path());
        // Taken before the load, so a rewrite caused by merely loading the file would show as
        // well.
        const auto before = stampOf(store.filePath());
        // Without this check a missing file would give two empty stamps, and the comparison after
        // the repeated writes would pass for nothing.
        QVERIFY(before);
        // Let a rewrite show in the timestamp even on coarse clocks.
        QThread::msleep(20);

        store.load();
        store.SetDeviceType(QStringLiteral("Focuser"));
        store.Register(Id, QStringLiteral("desc"));
        for (int i = 0; i < 3; ++i)
            store.Write(Id, QStringLiteral("Position"), QStringLiteral("20000"));
        QCOMPARE(stampOf(store.filePath()), before);

        // Counter-check: a value that really changes must alter the stamp. Otherwise the equality
        // above could come from a stamp that does not react to writes.
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("20001"));
        QVERIFY(stampOf(store.filePath()) != before);
    }

    void unusableFileIsNeverReplaced_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        // The first two rows do not parse at all. The others are valid JSON with the wrong type at
        // one level each: the root, the driver, the subkey and the value.
        QTest::newRow("cut off") << QByteArray(R"({"x":)");
        // A file of zero bytes exists and is refused. That differs from a missing file, with which
        // a store starts out empty.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("driver is a text") << QByteArray(R"({"ZEPRA_KELTO.Focuser": "x"})");
        QTest::newRow("subkey is a number") << QByteArray(R"({"ZEPRA_KELTO.Focuser": {"": 5}})");
        // A number is refused although it could be converted, since values are stored as text.
        QTest::newRow("value is a number") << QByteArray(R"({"ZEPRA_KELTO.Focuser": {"": {"Position": 20000}}})");
        // clang-format on
    }
    void unusableFileIsNeverReplaced()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        writeFile(store.filePath(), bytes);

        // After the failed load the same store is used on purpose: the writes that follow must be
        // refused too, not start from an empty set and replace the file.
        expectStoreError([&] { store.load(); }, store.filePath());
        expectStoreError([&] { store.Write(Id, QStringLiteral("Position"), QStringLiteral("1")); }, store.filePath());
        expectStoreError([&] { store.Register(Id, QStringLiteral("desc")); }, store.filePath());
        // A store whose load was never called must not write over it either.
        ProfileStore unloaded(tmp.path());
        expectStoreError([&] { unloaded.Write(Id, QStringLiteral("Position"), QStringLiteral("1")); },
                         store.filePath());

        QCOMPARE(contentsOf(store.filePath()), bytes);
        // Shows that no visible temporary file or copy was added. For the row with no bytes it is
        // also the proof that the file still exists, because contentsOf returns the same for a
        // missing one.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("profile.json")});
    }

    // Tests run as root, where permission bits do not stop a write; a regular
    // file where a folder must be stops it for everyone.
    void folderThatCannotBeCreated_data()
    {
        // clang-format off
        QTest::addColumn<QString>("relativeDir");
        // In the first row the store's own folder is a regular file, in the second one of its
        // parents is. Both must end in the same error.
        QTest::newRow("folder is a file") << QStringLiteral("blocker");
        QTest::newRow("folder below a file") << QStringLiteral("blocker/kelto-focuser");
        // clang-format on
    }
    void folderThatCannotBeCreated()
    {
        QFETCH(QString, relativeDir);
        QTemporaryDir tmp;
        const QString blocker = tmp.filePath(QStringLiteral("blocker"));
        writeFile(blocker, "keep");
        ProfileStore store(tmp.filePath(relativeDir));
        // The load has to succeed, since no profile can exist at such a path. The error belongs to
        // the first write, which needs the folder.
        store.load();

        expectStoreError([&] { store.Write(Id, QStringLiteral("Position"), QStringLiteral("1")); }, store.filePath());
        // The refused value must not stay in memory, or the driver would go on with a value that
        // was not saved.
        QCOMPARE(store.Read(Id, QStringLiteral("Position")), QString());
        QCOMPARE(contentsOf(blocker), QByteArray("keep"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("blocker")});
    }

    // A write the disk refuses (here: beyond the file size limit) keeps the
    // old values in memory and on disk, for every entry of a batch, and
    // leaves no temporary file behind.
    void failedWriteKeepsTheOldValues()
    {
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        store.load();
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("100"));
        const QByteArray before = contentsOf(store.filePath());

        // The first entry changes a stored value and the second adds a new one, so the test sees
        // both an overwritten and a created entry being taken back.
        ProfileBatch batch;
        batch.writes.append({Id, QStringLiteral("Position"), QStringLiteral("200"), QString()});
        batch.writes.append({Id, QStringLiteral("MaxStep"), QStringLiteral("30000"), QString()});
        {
            // The limit equals the present file size. Replacing 100 by 200 alone would still fit,
            // but the added MaxStep entry makes the new contents longer and the write fails. The
            // block keeps the limit around this one call.
            test::FileSizeLimit limit(rlim_t(before.size()));
            expectStoreError([&] { store.writeBatch(batch); }, store.filePath());
        }
        // This entry would have fitted by itself. That it still reads 100 shows that a batch takes
        // effect as a whole or not at all.
        QCOMPARE(store.Read(Id, QStringLiteral("Position")), QStringLiteral("100"));
        QCOMPARE(store.Read(Id, QStringLiteral("MaxStep")), QString());
        QCOMPARE(contentsOf(store.filePath()), before);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("profile.json")});
    }

    // The file is edited by hand while the driver runs: a write changes its
    // own key on the file as it stands, and the edit stays.
    void handEditSurvivesAWrite()
    {
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        store.load();
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("100"));
        store.Write(Id, QStringLiteral("MaxStep"), QStringLiteral("36000"));

        // The edit goes past the store, which still holds 36000 for MaxStep in memory.
        QJsonObject root = QJsonDocument::fromJson(contentsOf(store.filePath())).object();
        QJsonObject driver = root.value(Id).toObject();
        QJsonObject section = driver.value(QString()).toObject();
        section.insert(QStringLiteral("MaxStep"), QStringLiteral("30000"));
        // toObject returns copies, so the changed section has to be put back into the driver and
        // the driver into the root. Without both steps the edit would be lost before it is
        // written.
        driver.insert(QString(), section);
        root.insert(Id, driver);
        writeFile(store.filePath(), QJsonDocument(root).toJson());

        // Writing out the values in memory would put 36000 back. The new position must be applied
        // to the file's present contents, in which MaxStep is 30000.
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("101"));
        ProfileStore reread(tmp.path());
        reread.load();
        QCOMPARE(reread.Read(Id, QStringLiteral("MaxStep")), QStringLiteral("30000"));
        QCOMPARE(reread.Read(Id, QStringLiteral("Position")), QStringLiteral("101"));
        // The writing store takes over the edited value as well, without another call to load.
        QCOMPARE(store.Read(Id, QStringLiteral("MaxStep")), QStringLiteral("30000"));
    }

    // A hand edit that leaves the file broken: writes leave it alone and say
    // so once; what they wrote reaches the file when it loads again.
    void fileThatStopsLoadingIsLeftAlone()
    {
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        QStringList notices;
        // The handler collects the messages so that their number can be checked as well as their
        // text.
        store.setNotice([&notices](const QString &n) { notices << n; });
        store.load();
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("100"));
        const QByteArray whole = contentsOf(store.filePath());
        // Half of the document has lost its closing braces and no longer parses.
        writeFile(store.filePath(), whole.left(whole.size() / 2));
        const QByteArray halfEdited = contentsOf(store.filePath());

        // This store has loaded successfully before, so a broken file does not make Write throw.
        // The values are kept in memory, unlike in a store whose load failed, where each write is
        // refused with an error.
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("200"));
        store.Write(Id, QStringLiteral("Temp"), QStringLiteral("5"));
        QCOMPARE(contentsOf(store.filePath()), halfEdited);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(store.filePath()) && notices.first().contains("not valid JSON"),
                 qPrintable(notices.first()));
        QCOMPARE(store.Read(Id, QStringLiteral("Position")), QStringLiteral("200"));

        // Mended by hand, with a key of its own.
        writeFile(store.filePath(), R"({"ZEPRA_KELTO.Focuser": {"": {"MaxStep": "30000"}}})");
        // The file loads again, so this write also delivers what was held back. The result
        // combines MaxStep 30000 from the mended file, Position 200 and Temp 5 from the two
        // earlier writes, and Left 100 from this one.
        store.Write(Id, QStringLiteral("Left"), QStringLiteral("100"));
        ProfileStore reread(tmp.path());
        reread.load();
        QCOMPARE(reread.Read(Id, QStringLiteral("MaxStep")), QStringLiteral("30000"));
        QCOMPARE(reread.Read(Id, QStringLiteral("Position")), QStringLiteral("200"));
        QCOMPARE(reread.Read(Id, QStringLiteral("Temp")), QStringLiteral("5"));
        QCOMPARE(reread.Read(Id, QStringLiteral("Left")), QStringLiteral("100"));
        // The recovery adds no further notice, and neither did the second write to the broken
        // file.
        QCOMPARE(notices.size(), 1);
    }

    // Only a regular file of sane size is read: a FIFO would block the
    // start for ever, a link to a device would read until memory runs out.
    void onlyARegularFileOfSaneSizeIsRead_data()
    {
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "not a regular file";
        QTest::newRow("link to /dev/zero") << "zero" << "not a regular file";
        QTest::newRow("larger than the limit") << "large" << "larger than";
        // clang-format on
    }
    void onlyARegularFileOfSaneSizeIsRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        const QByteArray path = QFile::encodeName(store.filePath());
        if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until a writer appears, and none does
            // here. A store that did so would hang instead of failing.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "zero") {
            // The first argument is the target and the second the link to create, so the profile
            // path itself becomes the link.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), store.filePath()));
        } else {
            QFile f(store.filePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte above the limit is the smallest size that must be refused. Resizing sets
            // the length without writing that much data.
            QVERIFY(f.resize(ProfileStore::MaxFileBytes + 1));
        }
        try {
            store.load();
            // The macro records the failure and returns from the test. It does not throw, so the
            // handler below cannot take it for the expected error.
            QFAIL("the store loaded");
        } catch (const DriverError &e) {
            QVERIFY2(e.description().contains(store.filePath()) && e.description().contains(reason),
                     qPrintable(e.description()));
        }
        expectStoreError([&] { store.Write(Id, QStringLiteral("Position"), QStringLiteral("1")); }, store.filePath());
        // A write that replaced the path with a new file would turn the link into a regular one.
        QCOMPARE(QFileInfo(store.filePath()).isSymLink(), kind == "zero");
        // QFileInfo follows the link. The FIFO and the device both report size 0, so a larger
        // number would mean that a profile had been written in their place.
        QCOMPARE(QFileInfo(store.filePath()).size(), kind == "large" ? ProfileStore::MaxFileBytes + 1 : 0);
    }

    // Before a version's values are replaced, the file as it was is kept
    // under a name that carries the version, cleaned to a plain file name;
    // an earlier copy of the same version stays.
    void copyBeforeValuesAreReplaced_data()
    {
        // clang-format off
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("copies");
        QTest::newRow("newer version") << "6.0.6" << QStringList{"profile.json.6.0.6.bak"};
        QTest::newRow("trailing blank") << "6.0.5 " << QStringList{"profile.json.6.0.5.bak"};
        // The slashes and the hyphen are dropped, which leaves "..x61". Behind "profile.json."
        // this makes three dots in a row, and with no slash left the copy stays in the store's
        // folder.
        QTest::newRow("path characters") << "../x/6-1" << QStringList{"profile.json...x61.bak"};
        // Nothing remains of the label, so the dot that would separate it is left out too.
        QTest::newRow("nothing usable") << "//" << QStringList{"profile.json.bak"};
        // clang-format on
    }
    void copyBeforeValuesAreReplaced()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, copies);
        QTemporaryDir tmp;
        ProfileStore store(tmp.path());
        QVERIFY(store.keepCopy(label).isEmpty()); // no file, nothing to keep
        store.load();
        store.Write(Id, QStringLiteral("RegVer"), label);
        const QByteArray first = contentsOf(store.filePath());

        // The expected message has to be announced before the call that prints it, and the test
        // fails if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(copies.first()));
        QCOMPARE(store.keepCopy(label), tmp.filePath(copies.first()));
        // Changes the file between the two copies. With equal contents the checks below could not
        // tell a kept first copy from an overwritten one.
        store.Write(Id, QStringLiteral("Position"), QStringLiteral("1"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\.bak"));
        const QString second = store.keepCopy(label);
        QCOMPARE(contentsOf(tmp.filePath(copies.first())), first);
        QCOMPARE(contentsOf(second), contentsOf(store.filePath()));
        // The second copy under the same label gets a number in its name, which is how the first
        // one stays untouched.
        QVERIFY(second.endsWith("-2.bak"));
    }

    void defaultDirectory_data()
    {
        // clang-format off
        QTest::addColumn<std::optional<QByteArray>>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << std::optional<QByteArray>("/srv/conf") << "/srv/conf/kelto-focuser";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "/home/observer/.config/kelto-focuser";
        QTest::newRow("unset") << std::optional<QByteArray>() << "/home/observer/.config/kelto-focuser";
        // A relative value is treated like an unset one, so the folder does not depend on the
        // directory the program was started in.
        QTest::newRow("relative") << std::optional<QByteArray>("conf") << "/home/observer/.config/kelto-focuser";
        // clang-format on
    }
    void defaultDirectory()
    {
        QFETCH(std::optional<QByteArray>, xdg);
        QFETCH(QString, expected);
        const QByteArray oldHome = qgetenv("HOME");
        const std::optional<QByteArray> oldXdg =
            qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
        // A failed comparison returns from the test early. The guard puts the environment back on
        // that path too, so later tests do not see the altered variables.
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldXdg)
                qputenv("XDG_CONFIG_HOME", *oldXdg);
            else
                qunsetenv("XDG_CONFIG_HOME");
        });
        qputenv("HOME", "/home/observer");
        if (xdg)
            qputenv("XDG_CONFIG_HOME", *xdg);
        else
            qunsetenv("XDG_CONFIG_HOME");

        QCOMPARE(ProfileStore::defaultDirectory(), expected);
        // Only the path is asked for. The store is neither loaded nor written, so the invented
        // home folder need not exist.
        QCOMPARE(ProfileStore().filePath(), expected + QStringLiteral("/profile.json"));
    }

    // A writer killed at a random moment leaves a file that parses and holds
    // complete rounds, except that the round in progress may have reached a
    // prefix of the keys.  Each writer carries on from the stored counters,
    // so every run also replaces an existing file, and a completed write
    // must never be lost.
    void killedWriterLeavesCompleteFile()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("store"));
        // The seed is printed so that a failing series of delays can be used again.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator rng(seed);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(WriterDirVariable), dir);
        qint64 lastFirst = 0;
        int cutMidRound = 0;
        for (int run = 0; run < 40; ++run) {
            QProcess writer;
            writer.setProcessEnvironment(env);
            // Errors of the child go straight to the test's own output, while its standard output
            // stays a pipe that can be waited on.
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Starts this same executable. The variable in its environment makes main run the
            // writer instead of the tests.
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted(5000));
            // The kill should land among writes, not during the child's start.
            QVERIFY2(writer.waitForReadyRead(5000), "writer did not start writing");
            // Between 2 and just under 50 milliseconds, far below the writer's own limit of 20
            // seconds.
            QThread::usleep(rng.bounded(2000, 50000));
            // A writer that has already ended, for example with a store error, was not interrupted
            // and would prove nothing.
            QCOMPARE(writer.state(), QProcess::Running);
            writer.kill();
            // Once the process is gone nothing else writes to the folder, so the store below reads
            // a file that no longer changes.
            QVERIFY(writer.waitForFinished(5000));

            ProfileStore store(dir);
            try {
                store.load();
            } catch (const DriverError &e) {
                QFAIL(qPrintable(QStringLiteral("run %1: %2").arg(run).arg(e.description())));
            }
            QList<qint64> counters;
            for (const Key &key : writerKeys())
                counters.append(counterOf(store, key));
            // The last key is written last in a round, so its counter is the newest round known to
            // be complete.
            const qint64 last = counters.last();
            for (int i = 0; i < counters.size(); ++i) {
                // With a last counter of 7, the sequence 8 8 8 7 7 is a round cut after three keys
                // and passes. A 6 fails the first condition, and 8 7 8 fails the second because a
                // later key is ahead of an earlier one.
                const bool inRound = counters[i] == last || counters[i] == last + 1;
                const bool prefix = i == 0 || counters[i] <= counters[i - 1];
                if (!inRound || !prefix) {
                    QStringList shown;
                    for (qint64 c : counters)
                        shown << QString::number(c);
                    QFAIL(qPrintable(QStringLiteral("run %1: counters %2").arg(run).arg(shown.join(u' '))));
                }
            }
            // The first key is the first to reach a new round, so it must not fall from one run to
            // the next. It may stay equal if the kill came before a write changed it.
            QVERIFY2(counters.first() >= lastFirst, "a completed write was lost");
            lastFirst = counters.first();
            // Counted for information and not checked, because chance decides where a kill lands.
            if (counters.first() != last)
                ++cutMidRound;
        }
        // Guards against a run in which the counters stay at 0 throughout and the other checks
        // pass without a single write.
        QVERIFY2(lastFirst > 0, "the writer never completed a write");
        qInfo("%d of 40 runs were cut in the middle of a round; last counter %lld", cutMidRound, lastFirst);
    }
};

int main(int argc, char **argv)
{
    // Decided before the test object exists. Without this branch each child would run the whole
    // test and start further children.
    const QString writerDir = qEnvironmentVariable(WriterDirVariable);
    if (!writerDir.isEmpty())
        return runWriter(writerDir);
    QCoreApplication app(argc, argv);
    tst_ProfileStore tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProfileStore.moc"
