// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProcStats.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace kelto::test {

namespace {

// Measures a process from the text the kernel shows under /proc, read anew for each figure. A file
// that cannot be opened yields an empty array, which the parsers turn into -1. Process and thread
// CPU times share one parser, and cpuShareOver() takes the difference of two process readings.
QByteArray procFile(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

qint64 statusKiB(qint64 pid, const char *field)
{
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : procFile(pid, "status").split('\n')) {
        // The colon is part of the key, so a field that merely starts with the same letters does
        // not match. From "VmRSS: 5120 kB" the number 5120 is left.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

namespace {

double statCpuSeconds(const QByteArray &stat)
{
    // "1234 (kelto-focuser) S 1 ..." : the name may hold blanks and
    // parentheses, so the fields are counted from the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QByteArrayList fields = stat.mid(close + 2).split(' ');
    // Fields 14 and 15 of the whole line; the state (field 3) comes first here.
    if (fields.size() < 13)
        return -1;
    // Field n is at index n - 3, so 14 and 15 are at 11 and 12. At 100 ticks a second, 250 ticks
    // make 2.5 seconds.
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

double cpuSeconds(qint64 pid) { return statCpuSeconds(procFile(pid, "stat")); }

double threadCpuSeconds(qint64 pid, qint64 tid)
{
    return statCpuSeconds(procFile(pid, QStringLiteral("task/%1/stat").arg(tid).toLatin1().constData()));
}

CpuShare cpuShareOver(qint64 pid, int ms)
{
    const double cpu0 = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    CpuShare share;
    share.seconds = double(wall.nsecsElapsed()) / 1e9;
    // Divided by the measured time, as a sleep may overrun: 0.05 CPU seconds over 2 seconds give
    // 2.5 %. Several busy threads can pass 100.
    share.percent = (cpuSeconds(pid) - cpu0) / share.seconds * 100;
    return share;
}

void printCpu(const char *what, const CpuShare &share, const char *goal)
{
    std::printf("%-34s %8.2f %% of one core over %.0f s%s%s\n", what, share.percent, share.seconds, goal ? "   " : "",
                goal ? goal : "");
}

} // namespace kelto::test
