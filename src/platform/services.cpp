// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/services.h"

#include <QRandomGenerator>
#include <QString>
#include <QSysInfo>
#include <cstdio>
#include <cstdlib>

#include "platform/computer_name.h"
#include "platform/program_end.h"
#include "platform/random_draw.h"

namespace dazi {

namespace {

// Supplies the process-wide table of system services, prefilled with three implementations that
// need no GUI; the other pointers stay null until something sets them through the reference
// services() returns.
class HostComputerName final : public ComputerName {
  public:
    QByteArray name() override {
        const QString host = QSysInfo::machineHostName();
        // Keeps the part before the first dot: pc07.school.lan becomes PC07.
        return host.section(QLatin1Char('.'), 0, 0).toUpper().toLocal8Bit();
    }
};

class ProcessEnd final : public ProgramEnd {
  public:
    void end(int exitCode) override {
        // _Exit runs no destructors or atexit handlers and need not flush, so open stdio streams
        // are written out first.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
};

// bounded leaves out its upper end, so bounded(1, 4) draws 1, 2 or 3.
class SystemRandomDraw final : public RandomDraw {
  public:
    // The system generator differs between machines and starts, as the clock seed did.
    int drawIndex() override { return QRandomGenerator::system()->bounded(1, 4); }
};

Services makeDefaults() {
    // Static, because the returned struct holds bare pointers to them.
    static HostComputerName computerName;
    static ProcessEnd programEnd;
    static SystemRandomDraw random;
    Services s;
    s.computerName = &computerName;
    s.programEnd = &programEnd;
    s.random = &random;
    return s;
}

}  // namespace

Services& services() {
    static Services instance = makeDefaults();
    return instance;
}

}  // namespace dazi
