#include "shell/start_up.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>

#include "platform/png_image.h"
#include "platform/program_folder.h"

namespace dazi {

namespace {

// Platforms that draw into memory only: nobody could see a box there, and nobody could close it.
bool hasVisibleDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

void setProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QFile file(QStringLiteral(":/dazi/icons/dazi-%1.png").arg(size));
        const QImage image = file.open(QIODevice::ReadOnly) ? decodePng(file.readAll()) : QImage();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    QApplication::setWindowIcon(icon);
}

void reportStartFailure(const QString& message) {
    std::fprintf(stderr, "dazi: %s\n", message.toLocal8Bit().constData());
    if (hasVisibleDisplay()) {
        QMessageBox::critical(nullptr, QStringLiteral("打字"), message);
    }
}

bool enterProgramFolder(const QStringList& arguments) {
    const ProgramFolder::Result result = ProgramFolder::prepare(
        ProgramFolder::locationsFor(arguments, QCoreApplication::applicationDirPath()));
    if (result.ok && QDir::setCurrent(result.folder)) {
        return true;
    }
    QString message = result.error;
    if (result.ok) {
        message =
            QStringLiteral("无法进入程序文件夹“%1”。").arg(QDir::toNativeSeparators(result.folder));
    }
    message += QStringLiteral(
        "\n打字无法启动。请检查这个文件夹，或者用选项 --program-folder "
        "选择一个可以写入的文件夹。");
    reportStartFailure(message);
    return false;
}

}  // namespace dazi
