#include "platform/qt_desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace dazi {

void QtDesktop::open(const QString& documentOrUrl) {
    const QUrl url = documentOrUrl.contains(QLatin1String("://"))
                         ? QUrl(documentOrUrl)
                         : QUrl::fromLocalFile(QFileInfo(documentOrUrl).absoluteFilePath());
    QDesktopServices::openUrl(url);
}

void QtDesktop::startHidden(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

bool QtDesktop::hasOpenerFor(const QString& document) {
    if (!document.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive)) {
        return true;
    }
    for (const char* viewer : {"xchm", "kchmviewer"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(viewer)).isEmpty()) {
            return true;
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        return false;
    }
    for (const char* type : {"application/vnd.ms-htmlhelp", "application/x-chm"}) {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                 QString::fromLatin1(type)});
        if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit &&
            query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty()) {
            return true;
        }
        if (query.state() != QProcess::NotRunning) {
            query.kill();
            query.waitForFinished(1000);
        }
    }
    return false;
}

}  // namespace dazi
