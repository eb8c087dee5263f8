// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/lesson_list.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace dazi {

// Paints the tree from a kept pixmap and draws the rows afresh when something they depend on
// differs. Signals from the model, the view and its header, and pointer, drag and style events at
// the viewport, just raise a counter through changed(). paintEvent() takes a Look that includes
// this counter, compares it with the one stored at the last drawing, redraws on a difference and
// then copies the exposed parts. A new influence on how a row looks needs a field in Look or a
// call of changed(), or the old picture stays.
LessonList::LessonList(QWidget* parent) : QTreeWidget(parent) {
    QAbstractItemModel* items = model();
    // Any change of the items, of their order or of what is open is drawn anew.
    connect(items, &QAbstractItemModel::dataChanged, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::headerDataChanged, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::rowsInserted, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::rowsRemoved, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::rowsMoved, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::columnsInserted, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::columnsRemoved, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::layoutChanged, this, &LessonList::changed);
    connect(items, &QAbstractItemModel::modelReset, this, &LessonList::changed);
    connect(this, &QTreeView::expanded, this, &LessonList::changed);
    connect(this, &QTreeView::collapsed, this, &LessonList::changed);
    connect(header(), &QHeaderView::sectionResized, this, &LessonList::changed);
    connect(header(), &QHeaderView::sectionMoved, this, &LessonList::changed);
}

// The tree widget removes its items after this list's own part is gone: their signals must not
// reach it then.
LessonList::~LessonList() {
    // The three senders the constructor connects to are the model, the header and the view itself;
    // a connection to a further sender needs its own line here.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(header(), nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
}

void LessonList::setDrawingKept(bool kept) {
    kept_ = kept;
    drawing_ = QPixmap();
    viewport()->update();
}

LessonList::Look LessonList::look() const {
    Look now;
    now.size = viewport()->size();
    now.ratio = viewport()->devicePixelRatioF();
    now.horizontal = horizontalScrollBar()->value();
    now.vertical = verticalScrollBar()->value();
    now.active = isActiveWindow();
    now.focused = hasFocus();
    now.enabled = isEnabled();
    // The shift keeps two equal keys from cancelling out: 5 ^ 5 and 6 ^ 6 are both 0, while 5 ^ 10
    // is 15 and 6 ^ 12 is 10.
    now.palette = palette().cacheKey() ^ (viewport()->palette().cacheKey() << 1);
    now.font = font().key();
    now.style = style();
    now.delegate = itemDelegate();
    now.current = currentIndex();
    if (selectionModel()) {
        now.selected = selectionModel()->selectedIndexes();
    }
    now.changes = changes_;
    return now;
}

void LessonList::paintEvent(QPaintEvent* event) {
    if (!kept_) {
        QTreeWidget::paintEvent(event);
        return;
    }
    // Items laid out before the look is taken: laying them out may scroll.
    executeDelayedItemsLayout();
    const Look now = look();
    if (drawing_.isNull() || !(now == drawn_)) {
        drawing_ = QPixmap(viewport()->size() * now.ratio);
        drawing_.setDevicePixelRatio(now.ratio);
        // A new pixmap starts with undefined contents, and the rows need not cover the whole
        // viewport.
        drawing_.fill(viewport()->palette().color(viewport()->backgroundRole()));
        QPainter painter(&drawing_);
        // The whole viewport is drawn, not just the event's region, since later paints may copy
        // any part of it.
        drawTree(&painter, QRegion(viewport()->rect()));
        painter.end();
        // The look from before the drawing is stored, so a change counted while drawing still
        // forces a redraw at the next paint.
        drawn_ = now;
        ++keptDrawings_;
    }
    QPainter painter(viewport());
    for (const QRect& part : event->region()) {
        // The source rectangle is in the pixmap's device pixels: at ratio 1.5 a part at (10, 20)
        // of 100 by 40 is read from (15, 30), 150 by 60.
        painter.drawPixmap(
            part, drawing_,
            QRectF(QPointF(part.topLeft()) * now.ratio, QSizeF(part.size()) * now.ratio));
    }
}

bool LessonList::viewportEvent(QEvent* event) {
    switch (event->type()) {
        // The pointer over a row, a press or a drag can change how a row is drawn.
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
            // Counted before the base class acts on the event, so that a repaint it causes already
            // finds the look changed.
            changed();
            break;
        default:
            break;
    }
    return QTreeWidget::viewportEvent(event);
}

}  // namespace dazi
