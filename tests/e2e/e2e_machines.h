// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of whole rooms share around their machines: files read and written whole, a
// fresh program folder for each machine, commands run to their end, and network namespaces that
// are removed again whatever happens in between.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace dazi::e2e {

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A fresh program folder for one machine: a copy of the one the build lays out (from), without
// the program itself, which each machine runs from the build.
inline bool copyProgramFolder(const QString& from, const QString& to) {
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(to)) {
        return false;
    }
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = source.relativeFilePath(path);
        const QString target = QDir(to).filePath(relative);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target)) {
                return false;
            }
        } else if (relative != QLatin1String("dazi") && !QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// One run of dazi-scripted and the folder it writes its result into; killed if it still runs when
// the test lets go of it.
class RunnerProcess {
  public:
    explicit RunnerProcess(const QString& out) : out_(out) {}
    ~RunnerProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    QProcess process;

    QJsonObject result() const {
        return QJsonDocument::fromJson(readAll(outPath(QStringLiteral("result.json")))).object();
    }
    QString outPath(const QString& name) const { return QDir(out_).filePath(name); }

  protected:
    // Whether the runner has ended by itself with this exit code, its result saying this end.
    bool endedWith(int exitCode, const QString& end) const {
        return process.state() == QProcess::NotRunning &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == exitCode &&
               result().value(QStringLiteral("end")).toString() == end;
    }
    // The end and detail its result gives, and the last of what it wrote to its error output.
    QString endAndErrors() {
        const QJsonObject r = result();
        return QStringLiteral("end \"%1\", detail \"%2\", stderr: %3")
            .arg(r.value(QStringLiteral("end")).toString(),
                 r.value(QStringLiteral("detail")).toString(),
                 QString::fromLocal8Bit(process.readAllStandardError().right(2000)));
    }

  private:
    QString out_;
};

// Runs a command to its end; what went wrong, or an empty string.
inline QString runCommand(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
        return QStringLiteral("%1 %2: %3")
            .arg(program, arguments.join(QLatin1Char(' ')),
                 QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    return QString();
}

inline QString ip(const QStringList& arguments) {
    return runCommand(QStringLiteral("ip"), arguments);
}

// The network namespaces a test made, each with its loopback up; all are removed when the object
// goes.
class Namespaces {
  public:
    Namespaces() = default;
    ~Namespaces() {
        for (const QString& ns : std::as_const(names_)) {
            ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
        }
    }
    Namespaces(const Namespaces&) = delete;
    Namespaces& operator=(const Namespaces&) = delete;

    // What went wrong, or an empty string.
    QString add(const QString& ns) {
        QString error = ip({QStringLiteral("netns"), QStringLiteral("add"), ns});
        if (error.isEmpty()) {
            names_.append(ns);
            error = ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                        QStringLiteral("lo"), QStringLiteral("up")});
        }
        return error;
    }

    // Namespaces of an earlier run that was killed before it could remove them: those whose name
    // matches ours, its first capture the id of a process that no longer exists.
    static void removeLeftovers(const QRegularExpression& ours) {
        QProcess list;
        list.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
        if (!list.waitForFinished(10000)) {
            list.kill();
            list.waitForFinished(2000);
            return;
        }
        for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
            const QString ns = QString::fromLocal8Bit(line).section(QLatin1Char(' '), 0, 0);
            const QRegularExpressionMatch match = ours.match(ns);
            if (match.hasMatch() && !QFile::exists(QStringLiteral("/proc/") + match.captured(1))) {
                ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
            }
        }
    }

  private:
    QStringList names_;
};

}  // namespace dazi::e2e
