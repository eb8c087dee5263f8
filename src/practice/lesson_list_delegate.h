// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QSharedPointer>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace dazi {

// Draws the lesson list's cells as the style's own item delegate does (the style's panel,
// selection and focus frame, the text in the colours of its state), but keeps each cell's text
// laid out and elided. The lines of a list of plain one-line texts do not change between paints,
// and laying them out again at every paint was most of the cost of showing the list.
class LessonListDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // How many texts are kept laid out; for tests.
    qsizetype cachedTexts() const { return cache_.size(); }

  private:
    // A text laid out on one line as the style lays it out, elided to the width, and its height.
    struct Line {
        QSharedPointer<QTextLayout> layout;
        qreal height = 0;
    };
    const Line& laidOut(const QString& text, const QFont& font, int width,
                        Qt::TextElideMode elide) const;

    struct Key {
        QString text;
        QFont font;
        int width;
        int elide;
        bool operator==(const Key& other) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.text, key.font, key.width, key.elide);
    }
    mutable QHash<Key, Line> cache_;
};

}  // namespace dazi
