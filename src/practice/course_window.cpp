// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/course_window.h"

#include <QBackingStore>
#include <QHeaderView>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "platform/controls.h"
#include "platform/fonts.h"
#include "practice/course_keyboard.h"
#include "practice/course_session.h"
#include "practice/lesson_list.h"
#include "practice/lesson_list_delegate.h"
#include "typing/typing_page.h"

namespace dazi {

namespace {

// Lays out the course window and connects it to a CourseSession, which owns the lesson's text,
// typing model and figures. The start buttons lead to startLesson, which has the session prepare
// the attempt before it sets the headings, keyboard labels, page and clock. From then on the
// session's signals and the model's changes drive the display, with a timer refreshing the figures
// in between. An attempt ends through lessonFinished or when the window is hidden, and both stop
// the clock. Lesson items in the list carry their index under Qt::UserRole, while stage headings
// carry nothing there.
constexpr int kRowsLeft = 240;
constexpr int kRowWidth = 600;
constexpr int kRowTop = 70;
// Rows start at 70, 156 and 242, and the block ends at 70 + 3 × 86 = 328. The beep box, figures
// and result are placed from that end, so changing these values moves them too.
constexpr int kRowHeight = 86;

QString percent(double value) {
    // Rounds to a whole number: 99.6 is shown as 100%.
    return QString::number(value, 'f', 0) + u'%';
}

QString speedText(const CourseLesson& lesson, const CourseFigures& figures) {
    // Lessons typed in Chinese lead with the speed in Chinese characters and add the plain
    // character speed in brackets; the others have only the latter.
    if (lesson.typesChinese()) {
        return QStringLiteral("速度 %1 字/分（%2 字符/分）")
            .arg(figures.hanziPerMinute)
            .arg(figures.charsPerMinute);
    }
    return QStringLiteral("速度 %1 字/分").arg(figures.charsPerMinute);
}

QString targetText(const CourseLesson& lesson) {
    return QStringLiteral("目标：速度 %1 字/分，准确率 %2%")
        .arg(lesson.targetSpeed)
        .arg(lesson.targetAccuracy);
}

}  // namespace

// sampleFont is used only for measuring, to find where each character of the row stands; the
// annotations are drawn in a smaller font of their own.
AnnotationLine::AnnotationLine(QWidget* parent, const QFont& sampleFont)
    : QWidget(parent), sampleFont_(sampleFont) {}

void AnnotationLine::setLine(const QString& text, const QStringList& above) {
    // showAnnotations calls this for every row at each repaint of the page, so an unchanged line
    // must not cause another paint.
    if (text == text_ && above == above_) {
        return;
    }
    text_ = text;
    above_ = above;
    update();
}

void AnnotationLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics sample(sampleFont_);
    QFont font = windowsFont(QStringLiteral("宋体"), 10);
    painter.setFont(font);
    const QFontMetrics own(font);
    painter.setPen(QColor(0x80, 0x00, 0x80));
    // Annotations take turns in the upper and lower half of the line, so that a wide one does not
    // run into its neighbour.
    const int half = height() / 2;
    for (qsizetype i = 0; i < above_.size() && i < text_.size(); ++i) {
        if (above_.at(i).isEmpty()) {
            continue;
        }
        // The offset is the width of the text before the character. It fits only while this widget
        // shares its left edge and font with the sample label below.
        const int left = sample.horizontalAdvance(text_.left(i));
        const int width = sample.horizontalAdvance(text_.at(i));
        const int textWidth = own.horizontalAdvance(above_.at(i));
        // Centred over its character, but never cut off at the row's start.
        const int start = qMax(0, left + width / 2 - textWidth / 2);
        // With left 48, a character 24 wide and an annotation 40 wide, start is 48 + 12 - 20 = 40.
        // For the first character the same widths would give -8, which becomes 0.
        painter.drawText(QRect(start, int(i % 2) * half, textWidth + 2, half),
                         Qt::AlignLeft | Qt::AlignVCenter, above_.at(i));
    }
}

// The order of construction matters: the annotation lines take their fonts from page_'s sample
// labels, and the connections need the widgets they refer to. The session is held by reference and
// must outlive the window.
CourseWindow::CourseWindow(CourseSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("CourseWindow"));
    setWindowTitle(QStringLiteral("打字课程"));
    // Makes this a window of its own even when it has a parent.
    setWindowFlags(Qt::Window);
    // The children are placed by fixed coordinates, not by a layout, so the window must not be
    // resized.
    setFixedSize(910, 670);

    lessons_ = new LessonList(this);
    lessons_->setObjectName(QStringLiteral("LessonList"));
    lessons_->setGeometry(10, 10, 220, 540);
    lessons_->setColumnCount(2);
    lessons_->setHeaderLabels({QStringLiteral("课"), QStringLiteral("进度")});
    lessons_->setIndentation(12);
    // Every row is a line of the same font: the list measures one, not each row at every paint.
    lessons_->setUniformRowHeights(true);
    lessons_->setItemDelegate(new LessonListDelegate(lessons_));
    // The lesson's title takes the list's width less what the longest progress needs: nothing
    // to scroll sideways, so no bar for it.
    {
        const QFontMetrics metrics = lessons_->fontMetrics();
        // The column is as wide as the widest of its header and the states fillLessons writes,
        // with three digits allowed for the count. A longer state must be added here too, as the
        // list cannot scroll sideways.
        int progressWidth = metrics.horizontalAdvance(lessons_->headerItem()->text(1));
        for (const QString& state : {QStringLiteral("已通过"), QStringLiteral("可以学"),
                                     QStringLiteral("未解锁"), QStringLiteral("练过999次")}) {
            progressWidth = qMax(progressWidth, metrics.horizontalAdvance(state));
        }
        // Item views leave this style margin plus one pixel on both sides of a text; without it
        // the widest state would be cut short.
        const int margins =
            2 *
            (lessons_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lessons_) + 1);
        QHeaderView* header = lessons_->header();
        // Tree views stretch their last column by default, which would override the fixed width
        // set below.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setSectionResizeMode(1, QHeaderView::Fixed);
        header->resizeSection(1, progressWidth + margins);
        lessons_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    start_ = new QPushButton(QStringLiteral("开始本课"), this);
    start_->setObjectName(QStringLiteral("StartButton"));
    start_->setGeometry(10, 560, 220, 30);
    // ClickFocus keeps the Tab key from moving the focus to a button; the other two buttons do the
    // same.
    start_->setFocusPolicy(Qt::ClickFocus);
    connect(start_, &QPushButton::clicked, this, &CourseWindow::startSelected);
    next_ = new QPushButton(QStringLiteral("下一课"), this);
    next_->setObjectName(QStringLiteral("NextButton"));
    next_->setGeometry(10, 596, 220, 30);
    next_->setFocusPolicy(Qt::ClickFocus);
    connect(next_, &QPushButton::clicked, this, &CourseWindow::startNext);
    close_ = new QPushButton(QStringLiteral("关 闭"), this);
    close_->setObjectName(QStringLiteral("CloseButton"));
    close_->setGeometry(10, 632, 220, 30);
    close_->setFocusPolicy(Qt::ClickFocus);
    // Closing only hides the window; hideEvent then deals with a lesson under way.
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);

    const QFont heading = windowsFont(QStringLiteral("楷体_GB2312"), 20, true);
    title_ = makeLabel(this, "LessonTitle", QRect(kRowsLeft, 8, kRowWidth, 30),
                       QStringLiteral("请在左边选一课，按“开始本课”。"), heading, Qt::blue);
    target_ = makeLabel(this, "LessonTarget", QRect(kRowsLeft, 40, kRowWidth, 22), QString(),
                        windowsFont(QStringLiteral("宋体"), 14), QColor(0x80, 0x00, 0x00));

    TypingPageLayout layout;
    // The stretch from y + 18 to y + 38 is left free in each row for the AnnotationLine placed
    // there below.
    for (int k = 0; k < CourseSession::kRows; ++k) {
        const int y = kRowTop + k * kRowHeight;
        // The marker line, then what is shown above the characters, then the characters.
        layout.rows.append({QRect(kRowsLeft, y, kRowWidth, 18),
                            QRect(kRowsLeft, y + 38, kRowWidth, 22),
                            QRect(kRowsLeft, y + 60, kRowWidth, 24)});
    }
    layout.scrollBar = QRect(kRowsLeft + kRowWidth + 6, kRowTop, 19, 3 * kRowHeight);
    layout.beepBox = QRect(kRowsLeft, kRowTop + 3 * kRowHeight + 4, 120, 20);
    layout.beepBoxName = QStringLiteral("CheckBox2");
    layout.beepBoxFont = font();
    layout.beepBoxText = Qt::black;
    layout.labelBackground = Qt::white;
    layout.shortTextMessage = QStringLiteral("信息：本课的内容少于3行。");
    layout.focusFirstRowAtStart = true;
    // The page works directly on the session's model, so what is typed reaches the session without
    // passing through this window.
    page_ = new TypingPage(this, layout, &session_.page());
    // The page's bar pages through the lesson's lines: it is there only while they are more
    // than its rows (not at all before the first lesson).
    page_->scrollBar()->hide();
    // Sample labels are numbered from 1, while annotations_ is indexed from 0; showAnnotations
    // makes the same shift.
    for (int k = 1; k <= CourseSession::kRows; ++k) {
        auto* line = new AnnotationLine(this, page_->sampleLabel(k)->font());
        line->setObjectName(QStringLiteral("Annotation%1").arg(k));
        line->setGeometry(kRowsLeft, kRowTop + (k - 1) * kRowHeight + 18, kRowWidth, 20);
        annotations_.append(line);
    }

    figures_ =
        makeLabel(this, "LiveFigures", QRect(kRowsLeft, kRowTop + 3 * kRowHeight + 28, 660, 24),
                  QString(), windowsFont(QStringLiteral("仿宋_GB2312"), 16), Qt::blue);
    result_ = makeLabel(this, "LessonResult",
                        QRect(kRowsLeft, kRowTop + 3 * kRowHeight + 54, 660, 44), QString(),
                        windowsFont(QStringLiteral("宋体"), 14, true), QColor(0x00, 0x60, 0x00));
    result_->setWordWrap(true);

    keyboard_ = new CourseKeyboard(this);
    // Placed from the bottom edge with 6 pixels to spare, so it does not follow the row constants.
    // The 670 must match the fixed height of the window.
    keyboard_->setGeometry(kRowsLeft, 670 - keyboard_->sizeHint().height() - 6,
                           keyboard_->sizeHint().width(), keyboard_->sizeHint().height());

    connect(&session_, &CourseSession::markedKeyChanged, keyboard_, &CourseKeyboard::setMarkedKey);
    connect(&session_, &CourseSession::wrongKey, keyboard_, &CourseKeyboard::flashKey);
    connect(&session_, &CourseSession::figuresChanged, this, &CourseWindow::showFigures);
    connect(&session_, &CourseSession::lessonFinished, this, &CourseWindow::lessonFinished);
    // The reason is added on a new line, so that a result already shown stays readable.
    connect(&session_, &CourseSession::attemptNotKept, this, [this](const QString& error) {
        result_->setText(result_->text() + QStringLiteral("\n这次的成绩没能记下：") + error);
    });
    connect(&session_.page(), &TypingModel::changed, this, [this](const PageChanges& changes) {
        // Either change can mean that the rows now show other lines, whose annotations must
        // follow.
        if (changes.repainted || changes.sampleLabels) {
            showAnnotations();
        }
        if (changes.pagerRange) {
            page_->scrollBar()->setVisible(session_.page().pagerMaximum() >
                                           session_.page().pagerMinimum());
        }
    });
    // Only the interval is set here: the clock runs from startLesson until the lesson ends or the
    // window is hidden.
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &CourseWindow::showFigures);
}

void CourseWindow::checkTables() {
    // Both prepareShowing and showEvent call this, and whichever comes first does the work, so
    // preparing the window in advance does not read the history twice.
    if (tablesChecked_) {
        return;
    }
    tablesChecked_ = true;
    const QStringList missing = CourseSession::missingTables();
    if (!missing.isEmpty()) {
        result_->setText(QStringLiteral("程序文件夹里缺少%1，有些课没有内容。")
                             .arg(missing.join(QStringLiteral("、"))));
    }
    // Must come before fillLessons, which takes the passed, locked and attempted states from this
    // progress.
    session_.reloadProgress();
}

void CourseWindow::prepareShowing() {
    checkTables();
    fillLessons();
    // The native window is made now and drawn once into its own backing store. Most of a first
    // paint of a window this large is the system handing over the store's fresh memory page by
    // page as the background is filled; drawn here, that is done while the text choice is up,
    // and the store is the one the window is then shown with. The drawing also finds the fonts'
    // glyphs and lays out the lesson list and the keyboard's keys.
    create();
    // The backing store belongs to the native window, so it can be asked for only after create().
    QBackingStore* store = backingStore();
    if (store) {
        store->resize(size());
    }
    if (store && store->paintDevice()) {
        const QRegion all(rect());
        // Drawing into the store has to stay between beginPaint and endPaint.
        store->beginPaint(all);
        render(store->paintDevice(), QPoint(), all);
        store->endPaint();
        return;
    }
    // Without a usable store the window is drawn into an image that is thrown away: the glyphs and
    // layouts are still prepared, only the store's memory is not.
    QImage scratch(size(), QImage::Format_RGB32);
    render(&scratch);
}

void CourseWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    checkTables();
    // Filled at every showing, as the progress may have changed meanwhile; when nothing did,
    // fillLessons only moves the selection.
    fillLessons();
}

void CourseWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed during a lesson (not only minimised): the attempt is kept as it stands.
    if (!event->spontaneous() && session_.running()) {
        clock_.stop();
        // False means that nothing had been typed: the attempt is dropped and no message appears.
        if (session_.leaveLesson()) {
            showFigures();
            result_->setText(QStringLiteral("这一课没有练完就离开了：成绩已记下，不算通过。"));
        }
    }
}

void CourseWindow::fillLessons() {
    const QList<CourseLesson>& lessons = courseLessons();
    // A lesson under way or just finished stays selected; otherwise the next one to learn is.
    const int selected =
        session_.running() || session_.finished() ? session_.lessonIndex() : session_.nextLesson();
    QStringList states;
    QList<bool> unlocked;
    for (int i = 0; i < lessons.size(); ++i) {
        unlocked.append(session_.unlocked(i));
        const LessonProgress progress = session_.progress(lessons.at(i).id);
        // The order of the tests decides the text. A passed lesson says so before anything else,
        // and a locked one reads as locked even if it has attempts. An open lesson with three
        // attempts and no pass reads 练过3次.
        if (progress.passed) {
            states.append(QStringLiteral("已通过"));
        } else if (!session_.unlocked(i)) {
            states.append(QStringLiteral("未解锁"));
        } else if (progress.attempts > 0) {
            states.append(QStringLiteral("练过%1次").arg(progress.attempts));
        } else {
            states.append(QStringLiteral("可以学"));
        }
    }
    // Shown again as it was (the window prepared before it was shown, say): the list stays, laid
    // out, and only the selection follows the lesson.
    if (states == shownStates_ && unlocked == shownUnlocked_ && lessons_->topLevelItemCount() > 0) {
        // The walk covers headings as well as lessons, so the item is found by its stored index
        // and not by its position.
        for (QTreeWidgetItemIterator it(lessons_); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole) == QVariant(selected)) {
                lessons_->setCurrentItem(*it);
                break;
            }
        }
        return;
    }
    // Remembered together with the rebuild, so that the comparison above always tells what the
    // list really shows.
    shownStates_ = states;
    shownUnlocked_ = unlocked;
    lessons_->clear();
    QTreeWidgetItem* stage = nullptr;
    for (int i = 0; i < lessons.size(); ++i) {
        const CourseLesson& lesson = lessons.at(i);
        // A heading is added wherever the stage differs from the lesson before, so the lessons of
        // one stage must be adjacent: stages A A B give two headings, A B A would give three.
        if (!stage || i == 0 || lessons.at(i - 1).stage != lesson.stage) {
            stage = new QTreeWidgetItem(lessons_, {courseStageName(lesson.stage)});
            // Leaving out the selectable flag keeps a heading from being chosen like a lesson.
            stage->setFlags(Qt::ItemIsEnabled);
            stage->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(stage, {lesson.title, states.at(i)});
        item->setData(0, Qt::UserRole, i);
        item->setToolTip(0, targetText(lesson));
        // A locked lesson is only greyed and can still be selected; startLesson refuses it and
        // says why.
        if (!unlocked.at(i)) {
            item->setForeground(0, Qt::gray);
        }
        if (i == selected) {
            lessons_->setCurrentItem(item);
        }
    }
    lessons_->expandAll();
}

void CourseWindow::startSelected() {
    const QTreeWidgetItem* item = lessons_->currentItem();
    // A stage heading has no index, so pressing the button with one current does nothing.
    if (item && item->data(0, Qt::UserRole).isValid()) {
        startLesson(item->data(0, Qt::UserRole).toInt());
    }
}

void CourseWindow::startNext() {
    const int current = session_.lessonIndex();
    // Goes on to the following lesson if it is open, even one already passed. If it is locked, or
    // no lesson has been started (index -1), the first open lesson not yet passed is taken.
    const int next =
        current >= 0 && session_.unlocked(current + 1) ? current + 1 : session_.nextLesson();
    startLesson(next);
}

bool CourseWindow::startLesson(int index) {
    if (index < 0 || index >= courseLessons().size()) {
        return false;
    }
    const CourseLesson& lesson = courseLessons().at(index);
    // Tested before the session is asked, so that a refusal below can be reported as missing
    // content and not as a lock.
    if (!session_.unlocked(index)) {
        result_->setText(QStringLiteral("“%1”还没有解锁：先通过前一课。").arg(lesson.title));
        return false;
    }
    // With a fixed seed the session receives the same number at every start; otherwise each
    // attempt gets a new one.
    const quint32 seed = fixedSeed_ ? seed_ : QRandomGenerator::global()->generate();
    if (!session_.startLesson(index, seed)) {
        result_->setText(
            QStringLiteral("“%1”没有内容：程序文件夹里缺少它的编码表或拼音表。").arg(lesson.title));
        return false;
    }
    title_->setText(courseStageName(lesson.stage) + QStringLiteral("：") + lesson.title);
    // An input method left on would turn the letters into codes and the punctuation into its
    // full-width forms.
    const QString how = !lesson.typesChinese() ? QStringLiteral("请关闭输入法，直接按键")
                        : lesson.stage == CourseStage::Pinyin ? QStringLiteral("请用拼音输入法")
                                                              : QStringLiteral("请用五笔输入法");
    target_->setText(targetText(lesson) + QStringLiteral("（") + how + QStringLiteral("）"));
    result_->clear();
    // Stays empty outside the Wubi stage, which also removes the roots a previous lesson put on
    // the keys.
    QHash<QChar, QString> labels;
    if (lesson.stage == CourseStage::Wubi) {
        for (const WubiKey& key : wubiKeys()) {
            // At most six roots go on a key: d has eight and shows 大犬三古石厂.
            labels.insert(QChar(key.letter), key.roots.mid(0, 6).join(QString()));
        }
    }
    keyboard_->setKeyLabels(labels);
    page_->StartPage();
    // The mark is read from the session as it stands, without relying on a signal to have brought
    // it here.
    keyboard_->setMarkedKey(session_.markedKey());
    showAnnotations();
    showFigures();
    // Starting a timer that already runs restarts it, so going straight from one lesson to another
    // is fine.
    clock_.start();
    // Comes after the session has started, so that the selection moves to the new lesson.
    fillLessons();
    return true;
}

void CourseWindow::showAnnotations() {
    const CourseText& text = session_.text();
    for (int k = 1; k <= CourseSession::kRows; ++k) {
        // sampleLabelLine counts lines from 1 and the text from 0. A label without a line of the
        // text fails the range test and has its annotations cleared, so none remain from the page
        // before.
        const int line = session_.page().sampleLabelLine(k) - 1;
        if (line >= 0 && line < text.lines.size()) {
            annotations_.at(k - 1)->setLine(text.lines.at(line), text.above.value(line));
        } else {
            annotations_.at(k - 1)->setLine(QString(), {});
        }
    }
}

void CourseWindow::showFigures() {
    const CourseLesson* lesson = session_.lesson();
    if (!lesson) {
        figures_->clear();
        return;
    }
    const CourseFigures f = session_.figures();
    // The accuracy is filled in last, so its percent sign cannot be taken for a place marker by a
    // later arg().
    figures_->setText(QStringLiteral("%1  击键 %2 次/秒  码长 %3  回改 %4  准确率 %5")
                          .arg(speedText(*lesson, f))
                          .arg(f.keysPerSecond, 0, 'f', 1)
                          .arg(f.keysPerCharacter, 0, 'f', 2)
                          .arg(f.takenBack)
                          .arg(percent(f.accuracy)));
}

void CourseWindow::lessonFinished(const CourseFigures& figures, bool passed) {
    // Stopped first, so that no later tick redraws the figures of a finished attempt.
    clock_.stop();
    showFigures();
    const CourseLesson* lesson = session_.lesson();
    if (!lesson) {
        return;
    }
    QString text =
        QStringLiteral("本课完成：%1，准确率 %2。%3。")
            .arg(speedText(*lesson, figures), percent(figures.accuracy), targetText(*lesson));
    if (passed) {
        // After the last lesson there is none to unlock, so the message speaks of the whole course
        // instead.
        text += session_.lessonIndex() + 1 < courseLessons().size()
                    ? QStringLiteral("达到目标！下一课已解锁。")
                    : QStringLiteral("达到目标！整个课程都学完了。");
    } else {
        text += QStringLiteral("没有达到目标，再练一次吧。");
    }
    result_->setText(text);
    // Builds the states anew, so that a pass shows in the list and the lesson it opens is no
    // longer grey.
    fillLessons();
}

}  // namespace dazi
