// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/lesson_list_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace dazi {

namespace {

// Past this many texts the list is not a list of lessons any more; the cache starts again
// rather than grow.
constexpr qsizetype kMostCachedTexts = 1000;

}  // namespace

// Returns the cached line for this text, font, width and elide mode, laying it out on a miss. The
// reference points into cache_, and a later call may clear or rehash it, so use it before asking
// for another line. Colour is no part of the key because paint() sets the pen at drawing time.
const LessonListDelegate::Line& LessonListDelegate::laidOut(const QString& text, const QFont& font,
                                                            int width,
                                                            Qt::TextElideMode elide) const {
    Key key{text, font, width, int(elide)};
    auto found = cache_.constFind(key);
    if (found != cache_.cend()) {
        return *found;
    }
    if (cache_.size() >= kMostCachedTexts) {
        // Cleared before the insertion, so the cache holds at most kMostCachedTexts lines. Each
        // new column width adds entries of its own, and those of the old width stay until this
        // point.
        cache_.clear();
    }
    QTextOption option;
    // Without automatic wrapping the single line takes the full text even past the width, which
    // lets the check below measure how wide it really is.
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    const auto layOut = [&](const QString& shown) {
        auto layout = QSharedPointer<QTextLayout>::create(shown, font);
        layout->setTextOption(option);
        // QTextLayout otherwise throws most of its layout data away at endLayout() and would have
        // to work it out again at each draw.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, 0));
        }
        layout->endLayout();
        return layout;
    };
    QSharedPointer<QTextLayout> layout = layOut(text);
    // With a width of 120, a text 150 wide is elided and laid out a second time, while one exactly
    // 120 wide keeps its first layout.
    if (layout->lineCount() > 0 && layout->lineAt(0).naturalTextWidth() > width) {
        layout = layOut(QFontMetrics(font).elidedText(text, elide, width));
    }
    Line line{layout, layout->lineCount() > 0 ? layout->lineAt(0).height() : 0.0};
    return *cache_.insert(std::move(key), std::move(line));
}

void LessonListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // A copy, because initStyleOption() fills in the index's text, font and alignment, while the
    // fallback below hands the untouched option to the base class, which does this itself.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // What this does not draw the style's own way does: icons, check boxes, wrapped or
    // multi-line texts, and texts set right to left or not at the left.
    const auto plain = QStyleOptionViewItem::HasCheckIndicator |
                       QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    const Qt::Alignment horizontal = item.displayAlignment & Qt::AlignHorizontal_Mask;
    if ((item.features & plain) || item.direction != Qt::LeftToRight ||
        (horizontal != Qt::AlignLeft && horizontal != Qt::AlignLeading) ||
        (item.state & QStyle::State_Editing) || item.text.contains(u'\n') ||
        item.text.contains(QChar::LineSeparator)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = item.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();

    // The clip and the pen set below must not leak into the next cell; the early return above
    // comes before this save, so the pair stays balanced.
    painter->save();
    painter->setClipRect(item.rect, Qt::IntersectClip);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

    if (!item.text.isEmpty()) {
        // A disabled item takes the Disabled colours whether or not its window is active; Inactive
        // applies just to enabled items in an inactive window.
        QPalette::ColorGroup group =
            item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(item.state & QStyle::State_Active)) {
            group = QPalette::Inactive;
        }
        painter->setPen(item.palette.color(group, item.state & QStyle::State_Selected
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        // With a metric of 2 the margin is 3 on each side, so a cell 100 wide leaves 94 for the
        // text, and 94 is the width the line is cached under.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = item.rect.adjusted(margin, 0, -margin, 0);
        const Line& line = laidOut(item.text, item.font, textRect.width(), item.textElideMode);
        // Placed in the cell the way the style places it.
        const QRect placed =
            QStyle::alignedRect(item.direction, item.displayAlignment & Qt::AlignVertical_Mask,
                                QSize(textRect.width(), int(line.height)), textRect);
        line.layout->draw(painter, QPointF(textRect.x(), placed.top()));
    }

    // Drawn last so that the frame lies over the panel and the text.
    if (item.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Assigns just the QStyleOption base part, such as state and palette; the rectangle and
        // background colour are set separately below.
        focus.QStyleOption::operator=(item);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &item, widget);
        // Some styles draw the focus frame only when the keyboard focus flag is set.
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group =
            item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = item.palette.color(
            group, item.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

}  // namespace dazi
