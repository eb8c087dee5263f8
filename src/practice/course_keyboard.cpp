// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/course_keyboard.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/fonts.h"

namespace dazi {

namespace {

// Draws the course's on-screen keyboard and keeps its repaints small. The constructor lays out all
// keys once; after that, lookups go through find() and the key rectangles do not move. Keys at
// rest are drawn into a pixmap, which paintEvent() copies before drawing the marked and the
// flashing key over it. The setters store the new state first and then ask for a repaint of the
// affected keys, since painting happens later and reads that state. New labels are also patched
// into the pixmap. Sizes are in logical pixels: a key takes 44 with its gap, so its face is 40
// wide.
constexpr int kUnit = 44;
constexpr int kGap = 4;

// One colour per finger, from the left little finger to the right little finger, the thumbs
// between: the same colour for the same finger of each hand.
QColor fingerColour(int finger) {
    static const QColor colours[] = {
        QColor(0xF4, 0xB6, 0xC2), QColor(0xF9, 0xD9, 0x8C), QColor(0xB8, 0xE0, 0xA0),
        QColor(0xA8, 0xCC, 0xF0), QColor(0xE0, 0xE0, 0xE0), QColor(0xA8, 0xCC, 0xF0),
        QColor(0xB8, 0xE0, 0xA0), QColor(0xF9, 0xD9, 0x8C), QColor(0xF4, 0xB6, 0xC2),
    };
    // finger() gives -1 for a character that no finger is listed for; such a key is drawn in a
    // neutral grey instead of reading outside the table.
    return finger >= 0 && finger <= 8 ? colours[finger] : QColor(0xD0, 0xD0, 0xD0);
}

}  // namespace

CourseKeyboard::CourseKeyboard(QWidget* parent)
    : QWidget(parent),
      captionFont_(windowsFont(QStringLiteral("宋体"), 14, true)),
      labelFont_(windowsFont(QStringLiteral("宋体"), 11)) {
    setObjectName(QStringLiteral("CourseKeyboard"));
    // The widget paints every pixel of the keys it repaints: nothing behind them is drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    struct RowSpec {
        const char16_t* characters;
        double indent;  // in units
    };
    // The characters must be the unshifted, lower-case ones, because find() lowers what it is
    // given and compares it with these.
    const RowSpec rows[] = {
        {u"`1234567890-=", 0.0},
        {u"qwertyuiop[]\\", 1.5},
        {u"asdfghjkl;'", 1.8},
        {u"zxcvbnm,./", 2.3},
    };
    int y = kGap;
    for (const RowSpec& row : rows) {
        // The indent staggers the rows as on a real keyboard: 1.5 units put "q" at 4 + 66 = 70.
        int x = kGap + int(row.indent * kUnit);
        for (const char16_t* c = row.characters; *c; ++c) {
            keys_.append(
                {QChar(*c), QString(QChar(*c)).toUpper(), QRect(x, y, kUnit - kGap, kUnit - kGap)});
            x += kUnit;
        }
        y += kUnit;
    }
    // The digit row has 13 keys, so Backspace follows at 4 + 13 × 44 = 576. It is 75 wide and ends
    // at 651, which with one more gap gives the 655 of sizeHint().
    const int backspaceX = kGap + 13 * kUnit;
    keys_.append({QChar(u'\b'), QStringLiteral("退格"),
                  QRect(backspaceX, kGap, int(1.8 * kUnit) - kGap, kUnit - kGap)});
    // After the four rows y has reached 180, the fifth row, which holds just the space bar.
    keys_.append(
        {QChar(u' '), QString(), QRect(kGap + 4 * kUnit, y, 6 * kUnit - kGap, kUnit - kGap)});
    flashTimer_.setSingleShot(true);
    flashTimer_.setInterval(kFlashMs);
    connect(&flashTimer_, &QTimer::timeout, this, [this] {
        // The key is remembered because flashing_ has to be cleared before the repaint, or the key
        // would be painted red again, and repaintKey() still needs to know which one it was.
        const QChar was = flashing_;
        flashing_ = QChar();
        repaintKey(was);
    });
}

QSize CourseKeyboard::sizeHint() const {
    return {kGap + int(14.8 * kUnit), kGap + 5 * kUnit};
}

int CourseKeyboard::finger(QChar key) {
    // The index in this list is the finger number and also the index into the colours, so the two
    // tables must keep the same order. 'T' is lowered to 't' and found at 3, the left index
    // finger.
    static const QString fingers[] = {
        QStringLiteral("`1qaz"),    QStringLiteral("2wsx"), QStringLiteral("3edc"),
        QStringLiteral("45rtfgvb"), QStringLiteral(" "),    QStringLiteral("67yuhjnm"),
        QStringLiteral("8ik,"),     QStringLiteral("9ol."), QStringLiteral("0-=p[]\\;'/\b"),
    };
    const QChar lower = key.toLower();
    for (int f = 0; f < 9; ++f) {
        if (fingers[f].contains(lower)) {
            return f;
        }
    }
    return -1;
}

// The pointer stays valid because keys_ is filled in the constructor and not changed later.
// Lowering turns 'A' into 'a' but leaves ':' as it is, so a shifted punctuation mark finds no key.
const CourseKeyboard::Key* CourseKeyboard::find(QChar key) const {
    if (key.isNull()) {
        return nullptr;
    }
    const QChar lower = key.toLower();
    for (const Key& k : keys_) {
        if (k.character == lower) {
            return &k;
        }
    }
    return nullptr;
}

QRect CourseKeyboard::keyRect(QChar key) const {
    const Key* k = find(key);
    return k ? k->rect : QRect();
}

void CourseKeyboard::repaintKey(QChar key) {
    const QRect rect = keyRect(key);
    // A null character or one without a key has an empty rectangle, so callers may pass any
    // character without checking.
    if (!rect.isEmpty()) {
        pending_ += rect;
        update(rect);
    }
}

void CourseKeyboard::setMarkedKey(QChar key) {
    if (key == marked_) {
        return;
    }
    // Both keys change their look: the old one loses its mark and the new one gains it.
    const QChar was = std::exchange(marked_, key);
    repaintKey(was);
    repaintKey(key);
}

void CourseKeyboard::flashKey(QChar key) {
    const QChar was = std::exchange(flashing_, key);
    if (was != key) {
        repaintKey(was);
    }
    repaintKey(key);
    // Starting a running timer begins its interval afresh, so a second mistake within the 400 ms
    // extends the flash.
    flashTimer_.start();
}

void CourseKeyboard::setKeyLabels(const QHash<QChar, QString>& labels) {
    if (labels == labels_) {
        return;
    }
    QList<const Key*> changed;
    for (const Key& k : std::as_const(keys_)) {
        // value() gives an empty string for a missing key, so a label that is absent and one that
        // is empty count as equal. The comparison must come before labels_ is replaced.
        if (labels.value(k.character) != labels_.value(k.character)) {
            changed.append(&k);
        }
    }
    labels_ = labels;
    // An existing layer is corrected key by key. Without one there is nothing to correct: the
    // first paint draws every key with the new labels.
    if (!layer_.isNull()) {
        QPainter painter(&layer_);
        for (const Key* k : std::as_const(changed)) {
            painter.fillRect(k->rect, palette().color(QPalette::Window));
            drawKey(painter, *k, false, false);
        }
    }
    for (const Key* k : std::as_const(changed)) {
        repaintKey(k->character);
    }
}

void CourseKeyboard::drawKey(QPainter& painter, const Key& k, bool marked, bool flashing) const {
    QColor fill = fingerColour(finger(k.character));
    if (flashing) {
        // Red wins over the mark's darker fill, but the mark's thick blue outline stays, so a key
        // that is both shows both.
        fill = QColor(0xE0, 0x30, 0x30);
    } else if (marked) {
        fill = fill.darker(135);
    }
    painter.setPen(
        QPen(marked ? QColor(0x10, 0x30, 0xA0) : QColor(0x80, 0x80, 0x80), marked ? 3 : 1));
    painter.setBrush(fill);
    // The inset leaves room for the 3-pixel outline: on a 40-pixel key it is centred on pixels 1
    // and 38 and covers 0 to 39. Anything outside the rectangle would be left behind, as repaints
    // cover just that.
    painter.drawRoundedRect(k.rect.adjusted(1, 1, -2, -2), 5, 5);
    painter.setPen(flashing ? Qt::white : Qt::black);
    painter.setFont(captionFont_);
    const QString label = labels_.value(k.character);
    // A key without a label has its caption in the centre; with one, the caption moves to the top
    // left corner to make room for the label.
    if (label.isEmpty()) {
        painter.drawText(k.rect, Qt::AlignCenter, k.caption);
    } else {
        painter.drawText(k.rect.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, k.caption);
        painter.setFont(labelFont_);
        painter.setPen(flashing ? Qt::white : QColor(0x80, 0x00, 0x00));
        painter.drawText(k.rect.adjusted(2, 14, -2, -1), Qt::AlignCenter | Qt::TextWrapAnywhere,
                         label);
    }
    // The home keys have a bump that the fingers find without looking.
    if (k.character == u'f' || k.character == u'j') {
        painter.drawLine(k.rect.center().x() - 5, k.rect.bottom() - 5, k.rect.center().x() + 5,
                         k.rect.bottom() - 5);
    }
}

void CourseKeyboard::drawLayer() {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels so that text stays sharp on scaled screens. Setting its
    // ratio lets drawKey() use the same logical coordinates here as on the widget.
    layer_ = QPixmap((QSizeF(size()) * ratio).toSize());
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(palette().color(QPalette::Window));
    QPainter painter(&layer_);
    for (const Key& k : std::as_const(keys_)) {
        drawKey(painter, k, false, false);
    }
}

void CourseKeyboard::paintEvent(QPaintEvent* event) {
    pending_ = QRegion();
    // The layer is redrawn when it does not exist yet, when the window moves to a screen of
    // another scale and when the size changes. The size is compared after rounding: at a ratio of
    // 1.5 a width of 655 needs 983 device pixels, which is 655.3 logical ones.
    if (layer_.isNull() || layer_.devicePixelRatio() != devicePixelRatioF() ||
        layer_.deviceIndependentSize().toSize() != size()) {
        drawLayer();
    }
    // The keys as they are at rest come from the layer, clipped to what is repainted; only the
    // marked and the flashing key are drawn anew.
    QPainter painter(this);
    painter.drawPixmap(0, 0, layer_);
    const QRegion& region = event->region();
    for (const Key& k : std::as_const(keys_)) {
        const bool marked = k.character == marked_;
        const bool flashing = k.character == flashing_;
        if ((marked || flashing) && region.intersects(k.rect)) {
            // The resting key has just been copied here from the layer; filling removes it, so
            // that its edges do not show around the rounded corners of the new drawing.
            painter.fillRect(k.rect, palette().color(QPalette::Window));
            drawKey(painter, k, marked, flashing);
        }
    }
}

}  // namespace dazi
