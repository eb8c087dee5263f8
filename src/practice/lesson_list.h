// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QTreeWidget>

namespace dazi {

// The course's list of lessons by stage. Its drawing is kept: a paint that finds the list as it
// was last drawn (the same items, selection, focus, scrolling, size and look) copies the kept
// drawing instead of drawing every row again. The list changes only when a lesson is started or
// finished, but is painted whole every time the window is shown.
class LessonList : public QTreeWidget {
    Q_OBJECT

  public:
    explicit LessonList(QWidget* parent = nullptr);
    ~LessonList() override;

    // Off: every paint draws the rows, as a plain list does; for tests to compare with.
    void setDrawingKept(bool kept);
    // How many times the rows were drawn into the kept drawing; for tests.
    int keptDrawings() const { return keptDrawings_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    // All that the drawing depends on besides the items, which count their changes in
    // changes_.
    struct Look {
        QSize size;
        qreal ratio = 0;
        int horizontal = 0;
        int vertical = 0;
        bool active = false;
        bool focused = false;
        bool enabled = false;
        qint64 palette = 0;
        QString font;
        const QStyle* style = nullptr;
        const QAbstractItemDelegate* delegate = nullptr;
        QModelIndex current;
        QModelIndexList selected;
        quint64 changes = 0;
        bool operator==(const Look& other) const = default;
    };
    Look look() const;
    void changed() { ++changes_; }

    bool kept_ = true;
    QPixmap drawing_;
    Look drawn_;
    quint64 changes_ = 0;
    int keptDrawings_ = 0;
};

}  // namespace dazi
