// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/trust/replay_window.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/gbk.h"
#include "typing/typing_page.h"

namespace dazi::teacher {

namespace {

// Builds the window that plays a student's typing log back, plus its time bar. Both widgets keep a
// reference to one TestReplay and hold no playback state of their own: clicks and drags call play,
// pause, setSpeed or seek on it, and its changed signal brings the result back as a repaint of the
// bar and a refresh of the window. That refresh rebuilds the whole display from the replay's
// current page, so it can run after any change, in any order. The replay must outlive both
// widgets.
QString clockText(qint64 ms) {
    // Part seconds are cut off, not rounded: 125900 ms gives 125 s and reads 02:05. Minutes are
    // not carried into hours, so 3600 s reads 60:00.
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QLabel* rowLabel(QWidget* parent, const QString& name, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(typingRowFont());
    // Sample and typed text may hold characters such as < and &. Plain text keeps the label from
    // reading them as markup and changing what the row shows.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(600);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

ReplayTimeBar::ReplayTimeBar(TestReplay& replay, QWidget* parent)
    : QWidget(parent), replay_(replay) {
    setObjectName(QStringLiteral("timeBar"));
    setMouseTracking(true);
    setMinimumHeight(28);
    // update() only schedules a repaint, so several changes in quick succession can end in one
    // paint. The empty qOverload picks the form without arguments.
    connect(&replay_, &TestReplay::changed, this, qOverload<>(&QWidget::update));
}

QSize ReplayTimeBar::sizeHint() const {
    return {600, 28};
}

int ReplayTimeBar::xOf(qint64 ms) const {
    // Both lower bounds of 1 matter: an empty replay would otherwise divide by zero, and a bar
    // narrower than its margins would give a negative span. With a width of 616 the span is 600,
    // so 15000 ms of 60000 lands at 8 + 150 = 158.
    const qint64 duration = std::max<qint64>(1, replay_.durationMs());
    const int span = std::max(1, width() - 2 * kMargin);
    return kMargin + int(std::clamp<qint64>(ms, 0, duration) * span / duration);
}

qint64 ReplayTimeBar::msAt(int x) const {
    const int span = std::max(1, width() - 2 * kMargin);
    // The inverse of xOf: x = 158 on that bar gives 150 * 60000 / 600 = 15000 ms. The product is
    // taken in 64 bits because pixels times milliseconds can pass the int range. A point in a
    // margin, or a drag beyond the widget, is clamped to the start or the end.
    return std::clamp<qint64>(qint64(x - kMargin) * replay_.durationMs() / span, 0,
                              replay_.durationMs());
}

void ReplayTimeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int middle = height() / 2;
    painter.fillRect(QRect(kMargin, middle - 2, width() - 2 * kMargin, 4), palette().mid());
    painter.fillRect(QRect(kMargin, middle - 2, xOf(replay_.positionMs()) - kMargin, 4),
                     palette().highlight());
    painter.setPen(QPen(Qt::red, 2));
    for (const TestReplay::FlagMark& mark : replay_.marks()) {
        const int x = xOf(mark.atMs);
        painter.drawLine(x, 2, x, height() - 2);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(palette().button());
    // The handle is painted last so that it stays visible on top of a flag mark at the same place.
    // Its half width of 4 fits in the margin of 8, so it is not cut off at either end.
    const int x = xOf(replay_.positionMs());
    painter.drawRect(QRect(x - 4, middle - 8, 8, 16));
}

void ReplayTimeBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        replay_.seek(msAt(event->position().toPoint().x()));
    }
}

void ReplayTimeBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held buttons are asked instead. Mouse tracking
    // also delivers moves with nothing pressed, and without this test mere hovering would seek.
    if (event->buttons() & Qt::LeftButton) {
        replay_.seek(msAt(event->position().toPoint().x()));
    }
}

bool ReplayTimeBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QStringList texts;
        for (const TestReplay::FlagMark& mark : replay_.marks()) {
            // A mark is a thin line, so the pointer may be up to 4 pixels to either side. Marks
            // closer together than that all match, and each gets its own line in the tooltip.
            if (std::abs(xOf(mark.atMs) - help->pos().x()) <= 4) {
                texts.append(QStringLiteral("%1 %2").arg(clockText(mark.atMs), mark.text));
            }
        }
        if (texts.isEmpty()) {
            QToolTip::hideText();
            // Away from any mark, a tooltip still showing from an earlier one is taken down.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), texts.join(u'\n'), this);
        }
        return true;
    }
    // Everything else has to go on to the base class, which hands paint and mouse events to the
    // handlers above.
    return QWidget::event(event);
}

ReplayWindow::ReplayWindow(TestReplay& replay, QWidget* parent) : QWidget(parent), replay_(replay) {
    setObjectName(QStringLiteral("replayWindow"));
    setWindowTitle(QStringLiteral("回放"));
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("replayTitle"));
    layout->addWidget(title_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("replayStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    rowsArea_ = new QWidget(this);
    // A layout constructed with a widget installs itself there and is owned by it; makeRows
    // reaches it later through rowsArea_->layout().
    new QVBoxLayout(rowsArea_);
    rowsArea_->layout()->setSpacing(0);
    layout->addWidget(rowsArea_);
    timeBar_ = new ReplayTimeBar(replay_, this);
    layout->addWidget(timeBar_);

    auto* controls = new QHBoxLayout;
    playButton_ = new QPushButton(QStringLiteral("播放"), this);
    playButton_->setObjectName(QStringLiteral("playButton"));
    normal_ = new QPushButton(QStringLiteral("1×"), this);
    normal_->setObjectName(QStringLiteral("speed1Button"));
    fast_ = new QPushButton(QStringLiteral("4×"), this);
    fast_->setObjectName(QStringLiteral("speed4Button"));
    for (QPushButton* button : {normal_, fast_}) {
        button->setCheckable(true);
        // Auto-exclusive buttons with the same parent behave as one group, so checking one speed
        // unchecks the other.
        button->setAutoExclusive(true);
    }
    normal_->setChecked(true);
    newer_ = new QPushButton(QStringLiteral("索取最新记录"), this);
    newer_->setObjectName(QStringLiteral("newerLogButton"));
    newer_->setToolTip(QStringLiteral("学生机在下一次报告成绩后发来到那时为止的打字记录"));
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("replayTime"));
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("replayState"));
    controls->addWidget(playButton_);
    controls->addWidget(normal_);
    controls->addWidget(fast_);
    controls->addWidget(time_);
    controls->addWidget(state_, 1);
    controls->addWidget(newer_);
    layout->addLayout(controls);

    connect(playButton_, &QPushButton::clicked, this, [this] {
        if (replay_.playing()) {
            replay_.pause();
        } else {
            replay_.play();
        }
    });
    connect(normal_, &QPushButton::clicked, this, [this] { replay_.setSpeed(1); });
    connect(fast_, &QPushButton::clicked, this, [this] { replay_.setSpeed(4); });
    connect(newer_, &QPushButton::clicked, this, [this] {
        emit newerLogRequested(replay_.key());
        requestNote_ = QStringLiteral("已向学生机索取打字记录：学生机下一次报告成绩后送到。");
        // Asking for a log does not itself change the replay, so the note would not appear without
        // this direct call.
        refresh();
    });
    connect(&replay_, &TestReplay::changed, this, &ReplayWindow::refresh);
    refresh();
}

void ReplayWindow::makeRows(int count) {
    // Rows are taken from the end, so those that stay keep their numbers: going from 5 to 3
    // deletes rows 5 and 4. Deleting a label also removes it from the layout. When the count
    // already fits, neither loop runs.
    while (rows_.size() > count) {
        const Row row = rows_.takeLast();
        delete row.sample;
        delete row.marker;
        delete row.typed;
    }
    while (rows_.size() < count) {
        // Object names and the page's rows count from 1, while rows_ counts from 0.
        const int k = int(rows_.size()) + 1;
        Row row;
        row.sample = rowLabel(rowsArea_, QStringLiteral("sample%1").arg(k), Qt::blue);
        row.marker = rowLabel(rowsArea_, QStringLiteral("marker%1").arg(k), Qt::red);
        row.typed = rowLabel(rowsArea_, QStringLiteral("typed%1").arg(k), QColor(0, 0, 128));
        for (QLabel* label : {row.sample, row.marker, row.typed}) {
            rowsArea_->layout()->addWidget(label);
        }
        rows_.append(row);
    }
}

void ReplayWindow::refresh() {
    // The request note has to survive the refreshes that playing and seeking cause, so it is
    // dropped only when the generation differs from the one last shown.
    if (replay_.generation() != shownGeneration_) {
        shownGeneration_ = replay_.generation();
        requestNote_.clear();
    }
    title_->setText(replay_.title());
    newer_->setVisible(replay_.askable());
    const typing::TypingReplay* replay = replay_.replay();
    QStringList notes;
    if (!replay) {
        notes.append(replay_.status());
    } else if (replay->log().truncated) {
        notes.append(QStringLiteral("打字记录达到上限后没有再记，回放到此为止。"));
    } else if (replay->misfit() >= 0) {
        // misfit() counts from 0 and is negative when every step fits, so a misfit of 0 is
        // reported as step 1. A truncated log is reported in preference to a misfit.
        notes.append(QStringLiteral("打字记录从第 %1 步起与样文对不上，回放到此为止。")
                         .arg(replay->misfit() + 1));
    }
    if (!requestNote_.isEmpty()) {
        notes.append(requestNote_);
    }
    status_->setText(notes.join(u'\n'));
    // Everything below reads the replay, so without one the rows and texts are emptied and play is
    // disabled; the status line above has already said why.
    if (!replay) {
        makeRows(0);
        time_->clear();
        state_->clear();
        playButton_->setEnabled(false);
        return;
    }
    playButton_->setEnabled(true);
    const TypingModel& page = replay->page();
    makeRows(page.RowCount());
    for (int k = 1; k <= page.RowCount(); ++k) {
        const Row& row = rows_.at(k - 1);
        row.sample->setText(fromGbk(page.SampleLine(page.sampleLabelLine(k))));
        // Latin-1 turns each byte into exactly one character, so the marker string keeps its
        // length.
        row.marker->setText(QString::fromLatin1(page.markerLine(k)));
        row.typed->setText(page.rowText(k));
    }
    playButton_->setText(replay_.playing() ? QStringLiteral("暂停") : QStringLiteral("播放"));
    // setChecked does not emit clicked, so this cannot call setSpeed again. The checked button of
    // an exclusive group refuses to be unchecked directly; checking the other one is what switches
    // them.
    normal_->setChecked(replay_.speed() == 1);
    fast_->setChecked(replay_.speed() == 4);
    time_->setText(QStringLiteral("%1 / %2").arg(clockText(replay_.positionMs()),
                                                 clockText(replay_.durationMs())));
    QStringList state;
    state.append(QStringLiteral("正确 %1 字节").arg(page.CorrectTotal()));
    if (replay->preeditCharacters() > 0) {
        state.append(QStringLiteral("输入法编码 %1 个字母").arg(replay->preeditCharacters()));
    }
    if (replay->away()) {
        state.append(QStringLiteral("此时学生机在别的程序中"));
    }
    if (replay->refusedPastes() + replay->refusedCommits() > 0) {
        state.append(QStringLiteral("已拒绝粘贴 %1 次")
                         .arg(replay->refusedPastes() + replay->refusedCommits()));
    }
    state_->setText(state.join(QStringLiteral("，")));
}

}  // namespace dazi::teacher
