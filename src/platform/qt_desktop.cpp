// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt_desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace dazi {

namespace {

// The CHM viewers Debian ships, the first found on the path.
QString chmViewer() {
    // The order is the preference: xchm wins when both are installed.
    for (const char* viewer : {"xchm", "kchmviewer"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(viewer));
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

}  // namespace

void QtDesktop::open(const QString& documentOrUrl) {
    // A CHM file goes straight to a viewer when one is installed: the desktop's opener
    // (xdg-open) is often missing on a minimal desktop, where apt installed only xchm.
    if (!documentOrUrl.contains(QLatin1String("://")) &&
        documentOrUrl.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive)) {
        if (const QString viewer = chmViewer(); !viewer.isEmpty()) {
            QProcess process;
            process.setProgram(viewer);
            process.setArguments({QFileInfo(documentOrUrl).absoluteFilePath()});
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            // A detached viewer outlives this local QProcess; when the start fails, control falls
            // through to the desktop's opener below.
            if (process.startDetached()) {
                return;
            }
        }
    }
    // The same :// test as above tells a URL from a path; a relative path is first made absolute
    // against the current directory.
    const QUrl url = documentOrUrl.contains(QLatin1String("://"))
                         ? QUrl(documentOrUrl)
                         : QUrl::fromLocalFile(QFileInfo(documentOrUrl).absoluteFilePath());
    QDesktopServices::openUrl(url);
}

// The program's output is discarded, and a failed start is not reported to the caller.
void QtDesktop::startHidden(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

// Says true for other documents without looking; for a CHM file the path search comes before the
// slower xdg-mime processes.
bool QtDesktop::hasOpenerFor(const QString& document) {
    if (!document.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive)) {
        return true;
    }
    if (!chmViewer().isEmpty()) {
        return true;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        return false;
    }
    // A viewer may be registered under either type name, so one answer is enough.
    for (const char* type : {"application/vnd.ms-htmlhelp", "application/x-chm"}) {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                 QString::fromLatin1(type)});
        // Blank output means no default application is set, so a zero exit code alone does not
        // count.
        if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit &&
            query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty()) {
            return true;
        }
        // Still running here means the 3 s wait ran out. Killing the query first keeps its
        // destructor from meeting a live process; two stuck queries cost about 8 s.
        if (query.state() != QProcess::NotRunning) {
            query.kill();
            query.waitForFinished(1000);
        }
    }
    return false;
}

}  // namespace dazi
