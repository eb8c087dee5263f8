#include "platform/qt_desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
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

}  // namespace dazi
