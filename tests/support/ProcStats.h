// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace kelto::test {

// Read from /proc while the process runs; -1 when it cannot be read.

// A "VmRSS", "VmHWM", ... line of /proc/PID/status, in KiB.
qint64 statusKiB(qint64 pid, const char *field);
// User plus system CPU time so far (utime + stime of /proc/PID/stat).
double cpuSeconds(qint64 pid);

struct CpuShare {
    double percent = 0; // of one core
    double seconds = 0; // the span it was measured over
};
// Sleeps for ms and returns the process's CPU share over that span.
CpuShare cpuShareOver(qint64 pid, int ms);
// One line of a figures table: "CPU ... % of one core over ... s", and the
// goal beside it when there is one.
void printCpu(const char *what, const CpuShare &share, const char *goal = nullptr);

} // namespace kelto::test
