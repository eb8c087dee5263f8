// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace dazi {

// The keyboard under the course's rows: QWERTY, each key in the colour of the finger that types
// it, the next key to press marked, a key pressed wrongly flashing on the key that should have
// been pressed, and on Wubi lessons the roots on their keys. A change repaints only the keys it
// touches.
class CourseKeyboard : public QWidget {
    Q_OBJECT

  public:
    // How long a wrongly pressed key's flash lasts.
    static constexpr int kFlashMs = 400;

    explicit CourseKeyboard(QWidget* parent = nullptr);

    // Marks the key of this character (' ' the space bar, '\b' Backspace); a null one marks none.
    void setMarkedKey(QChar key);
    QChar markedKey() const { return marked_; }
    // Flashes the key of this character.
    void flashKey(QChar key);
    QChar flashingKey() const { return flashing_; }
    // The text shown on each letter key beside the letter (the Wubi roots); empty for none.
    void setKeyLabels(const QHash<QChar, QString>& labels);

    // Where a key is drawn; an empty rectangle for a character without a key.
    QRect keyRect(QChar key) const;
    // The finger that types a key: 0 to 3 the left hand's little finger to index finger, 4 the
    // thumbs, 5 to 8 the right hand's index finger to little finger; -1 for none.
    static int finger(QChar key);
    // What was asked to be repainted since the last paint: only the keys that changed.
    QRegion pendingRepaint() const { return pending_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Key {
        QChar character;  // what it types unshifted; null for keys the course never asks for
        QString caption;
        QRect rect;
    };
    const Key* find(QChar key) const;
    void repaintKey(QChar key);
    void drawKey(QPainter& painter, const Key& k, bool marked, bool flashing) const;
    // Draws every key at rest, unmarked and not flashing, into the layer.
    void drawLayer();

    // Looked up once: every repaint of a key draws with them.
    QFont captionFont_;
    QFont labelFont_;
    QList<Key> keys_;
    QHash<QChar, QString> labels_;
    // The keys at rest, drawn once and kept: a repaint copies them from here, and draws anew
    // only the marked key and the flashing one.
    QPixmap layer_;
    QChar marked_;
    QChar flashing_;
    QTimer flashTimer_;
    QRegion pending_;
};

}  // namespace dazi
