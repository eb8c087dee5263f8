// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/start_up.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QIconEngine>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <algorithm>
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

// Two arrows pointing where the hidden menus are, drawn at whatever size is asked for.
class ExtensionArrowsEngine final : public QIconEngine {
  public:
    // True draws the pair pointing right, false pointing down.
    explicit ExtensionArrowsEngine(bool horizontal) : horizontal_(horizontal) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QApplication::palette();
        // The palette is read at each paint, so the arrows follow a change of colours; modes other
        // than Disabled share the active colour.
        const QColor colour = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        // The box keeps the middle half of the width and the middle 40% of the height: a 20 by 20
        // rect gives one 10 wide and 8 high, starting at (5, 6).
        const QRectF box = QRectF(rect).adjusted(rect.width() * 0.25, rect.height() * 0.3,
                                                 -rect.width() * 0.25, -rect.height() * 0.3);
        QPainterPath arrows;
        // Each arrow takes half the box, the second starting where the first one's tip ends: in a
        // box from x = 5 to 15 they span 5 to 10 and 10 to 15.
        for (const double at : {0.0, 0.5}) {
            if (horizontal_) {
                const double x = box.left() + at * box.width();
                arrows.moveTo(x, box.top());
                arrows.lineTo(x + box.width() / 2, box.center().y());
                arrows.lineTo(x, box.bottom());
            } else {
                const double y = box.top() + at * box.height();
                arrows.moveTo(box.left(), y);
                arrows.lineTo(box.center().x(), y + box.height() / 2);
                arrows.lineTo(box.right(), y);
            }
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The stroke grows with the height, 2 wide at 20, and stays at least 1 wide on small
        // icons.
        painter->setPen(QPen(colour, std::max(1.0, rect.height() / 10.0)));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(arrows);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new pixmap holds undefined pixels, and paint() draws only strokes, so the background
        // has to be cleared first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new ExtensionArrowsEngine(horizontal_); }

  private:
    bool horizontal_;
};

// Made without a base style, the proxy wraps the platform's default one; whatever is not
// overridden here goes through to it.
class ProgramStyle final : public QProxyStyle {
  public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton) {
            // The QIcon takes ownership of the engine.
            return QIcon(new ExtensionArrowsEngine(which == SP_ToolBarHorizontalExtensionButton));
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

void useProgramStyle() {
    // The application takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new ProgramStyle);
}

// The thread starts during construction and fills images_, which must therefore stay declared
// before thread_. There is no lock: images_ may be read only after a join.
ProgramIconLoad::ProgramIconLoad()
    : thread_([this] {
          // Only images here: pixmaps belong to the window thread.
          for (const int size : {16, 24, 32, 48, 64}) {
              QFile file(QStringLiteral(":/dazi/icons/dazi-%1.png").arg(size));
              // A file that cannot be opened or decoded gives a null image, which is skipped: the
              // icon then lacks that size and the start goes on.
              QImage image = file.open(QIODevice::ReadOnly) ? decodePng(file.readAll()) : QImage();
              if (!image.isNull()) {
                  images_.push_back(std::move(image));
              }
          }
      }) {}

ProgramIconLoad::~ProgramIconLoad() {
    // Destroying a std::thread that is still joinable ends the process, so a start that stops
    // before setProgramIcon() has to wait here.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ProgramIconLoad::setProgramIcon() {
    // After the first call the thread is no longer joinable, so a second call returns without
    // touching the icon.
    if (!thread_.joinable()) {
        return;
    }
    thread_.join();
    QIcon icon;
    for (const QImage& image : images_) {
        icon.addPixmap(QPixmap::fromImage(image));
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
    // The folder is entered only if its preparation succeeded, so result.ok still true below this
    // block means that entering it failed.
    if (result.ok && QDir::setCurrent(result.folder)) {
        if (!result.newVersions.isEmpty()) {
            // Said once: the next start finds the stamp of this lay-out.
            const QString message =
                QStringLiteral(
                    "打字已经升级。下面这些随程序提供的文件有了新版本，而您改过它们："
                    "您的文件保留不动，新版本放在它旁边：\n%1")
                    .arg(result.newVersions.join(QLatin1Char('\n')));
            std::fprintf(stderr, "dazi: %s\n", message.toLocal8Bit().constData());
            if (hasVisibleDisplay()) {
                QMessageBox::information(nullptr, QStringLiteral("打字"), message);
            }
        }
        return true;
    }
    QString message = result.error;
    if (result.ok) {
        message =
            QStringLiteral("无法进入程序文件夹“%1”。").arg(QDir::toNativeSeparators(result.folder));
    }
    // A damaged result is reported without the advice below about checking the folder or choosing
    // another.
    if (result.damaged) {
        reportStartFailure(message);
        return false;
    }
    message += QStringLiteral(
        "\n打字无法启动。请检查这个文件夹，或者用选项 --program-folder "
        "选择一个可以写入的文件夹。");
    reportStartFailure(message);
    return false;
}

}  // namespace dazi
