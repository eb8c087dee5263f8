#pragma once

// Shared pieces of the load and fault tests: a program folder in a temporary directory, the file
// limit, free loopback ports and a look at every file under a folder.

#include <sys/resource.h>

#include <QDir>
#include <QDirIterator>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <memory>

#include "classroom.h"
#include "fakes.h"
#include "teacher/teacher_servers.h"

namespace dazi::load {

inline rlim_t fileLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

inline teacher::TeacherServers::Ports freePorts() {
    teacher::TeacherServers::Ports ports{};
    std::array<QTcpServer, teacher::TeacherServers::kCount> probes;
    for (size_t i = 0; i < probes.size(); ++i) {
        if (probes[i].listen(QHostAddress::LocalHost, 0)) {
            ports[i] = probes[i].serverPort();
        }
    }
    return ports;
}

inline classroom::Endpoints endpointsOf(const teacher::TeacherServers::Ports& ports) {
    classroom::Endpoints endpoints;
    endpoints.address = QHostAddress(QHostAddress::LocalHost);
    for (size_t i = 0; i < 3; ++i) {
        endpoints.samplePorts[i] = ports[i];
        endpoints.reportPorts[i] = ports[i + 3];
    }
    return endpoints;
}

// <tmp>/prog is the program folder (and the current directory while the object lives), with its
// qv30cj/cj; <tmp>/home is the home folder; <tmp>/outside a folder nothing may write into.
class ProgramFolder {
  public:
    ProgramFolder() {
        QDir root(dir_.path());
        root.mkpath(QStringLiteral("prog/qv30cj/cj"));
        root.mkpath(QStringLiteral("home"));
        root.mkpath(QStringLiteral("outside"));
        savedCurrent_ = QDir::currentPath();
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QDir(dir_.path()).filePath(QStringLiteral("home")).toLocal8Bit());
        QDir::setCurrent(program());
    }
    ~ProgramFolder() {
        QDir::setCurrent(savedCurrent_);
        qputenv("HOME", savedHome_);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    QString program() const { return QDir(dir_.path()).filePath(QStringLiteral("prog")); }

    // Every file under the temporary directory, relative to it.
    QStringList allFiles() const { return allUnder(QDir::Files | QDir::Hidden | QDir::System); }

    // Every folder under the temporary directory, relative to it.
    QStringList allFolders() const {
        return allUnder(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

  private:
    QStringList allUnder(QDir::Filters filters) const {
        QStringList entries;
        QDirIterator it(dir_.path(), filters, QDirIterator::Subdirectories);
        const QDir root(dir_.path());
        while (it.hasNext()) {
            entries.append(root.relativeFilePath(it.next()));
        }
        entries.sort();
        return entries;
    }

    QTemporaryDir dir_;
    QString savedCurrent_;
    QByteArray savedHome_;
};

// A sample text of n lines of about width bytes each, CR LF after each.
inline QByteArray sampleText(int lines, int width) {
    const QByteArray verse = test::gbk("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。");
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        QByteArray line = test::gbk("第") + QByteArray::number(i) + test::gbk("行：");
        while (line.size() + verse.size() <= width) {
            line += verse;
        }
        text += line + "\r\n";
    }
    return text;
}

}  // namespace dazi::load
