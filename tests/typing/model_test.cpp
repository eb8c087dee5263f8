// SPDX-License-Identifier: GPL-3.0-or-later
// The typing page's model without widgets: the pager, the advance of a completed last row and the
// nested repaints it sets off, the comparison's marker lines, counts and beeps, and what the
// model hands to its view once a call has finished.
#include <QSignalSpy>
#include <QTest>

#include "platform/gbk.h"
#include "typing/typing_model.h"

using namespace dazi;

namespace {

QList<QByteArray> numberedLines(int count) {
    QList<QByteArray> lines;
    for (int i = 1; i <= count; ++i) {
        lines.append("L" + QByteArray::number(i));
    }
    return lines;
}

// A started model with everything it reports recorded.
struct Recorder {
    explicit Recorder(int rows, const QList<QByteArray>& lines) : model(rows) {
        model.setSampleLines(lines);
        QObject::connect(&model, &TypingModel::errorBeep, [this] { ++beeps; });
        QObject::connect(&model, &TypingModel::nextCharacter,
                         [this](const QByteArray& key) { keys.append(key); });
        QObject::connect(&model, &TypingModel::changed, [this](const PageChanges& changes) {
            calls.append(changes);
            if (changes.focusRow > 0) {
                focusRow = changes.focusRow;
            }
        });
        model.StartPage();
        calls.clear();
    }

    // Runs one step of a script: "k:text" puts text into row k's box, ">p" moves the pager to p
    // as the user does, "quiet" unticks the error-beep box.
    void run(const QString& step) {
        if (step.startsWith(u'>')) {
            model.ShowLines(step.mid(1).toInt());
        } else if (step == QLatin1String("quiet")) {
            model.setErrorBeepOn(false);
        } else {
            const qsizetype colon = step.indexOf(u':');
            model.RowChanged(step.left(colon).toInt(), step.mid(colon + 1));
        }
    }

    QStringList rowTexts() const {
        QStringList texts;
        for (int k = 1; k <= model.RowCount(); ++k) {
            texts.append(model.rowText(k));
        }
        return texts;
    }
    QStringList markers() const {
        QStringList texts;
        for (int k = 1; k <= model.RowCount(); ++k) {
            texts.append(QString::fromLatin1(model.markerLine(k)));
        }
        return texts;
    }
    QStringList sampleLabels() const {
        QStringList texts;
        for (int k = 1; k <= model.RowCount(); ++k) {
            texts.append(fromGbk(model.SampleLine(model.sampleLabelLine(k))));
        }
        return texts;
    }

    TypingModel model;
    int beeps = 0;
    int focusRow = 0;
    QList<QByteArray> keys;
    QList<PageChanges> calls;
};

QList<QByteArray> gbkLines(const QStringList& lines) {
    QList<QByteArray> bytes;
    for (const QString& line : lines) {
        bytes.append(toGbk(line));
    }
    return bytes;
}

}  // namespace

class TypingModelTest : public QObject {
    Q_OBJECT

  private slots:
    void script_data();
    void script();
    void startPage_data();
    void startPage();
    void cascadeIsOneCallForTheView();
    void keystrokeTouchesItsRowOnly();
    void keysOfEveryNestedChange();
    void textGbkCannotHoldDiffersFromEveryLine();
    void rowChangedReturnsNoOverflow();
    void commitPastRowEnd_data();
    void commitPastRowEnd();
    void pasteSizedCommit_data();
    void pasteSizedCommit();
};

// Each case types a script into a fresh page and checks where it ends: the line in row 1, what
// the rows' boxes, marker lines and sample labels show, the counts, the beeps and the focus.
void TypingModelTest::script_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("topLine");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("markers");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("focusRow");

    QTest::newRow("exactly the rows: the last row never advances")
        << 3 << numberedLines(3) << QStringList{"1:L1", "2:L2", "3:L3", "3:L3x"} << 1
        << QStringList{"L1", "L2", "L3x"} << QStringList{"  ", "  ", "  -"}
        << QStringList{"L1", "L2", "L3"} << 6 << 1 << 3;
    QTest::newRow("eight rows, exactly eight lines")
        << 8 << numberedLines(8)
        << QStringList{"1:L1", "2:L2", "3:L3", "4:L4", "5:L5", "6:L6", "7:L7", "8:L8"} << 1
        << QStringList{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}
        << QStringList{"  ", "  ", "  ", "  ", "  ", "  ", "  ", "  "}
        << QStringList{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"} << 16 << 0 << 8;
    QTest::newRow("a row not complete keeps the focus where it is")
        << 3 << numberedLines(3) << QStringList{"1:L"} << 1 << QStringList{"L", "", ""}
        << QStringList{" ", "", ""} << QStringList{"L1", "L2", "L3"} << 1 << 0 << 0;
    QTest::newRow("one line more: the completed line moves up, counted in full")
        << 3 << gbkLines({"中国1", "中国2", "中国3", "中国4"})
        << QStringList{"1:中国1", "2:中国2", "3:中国3"} << 2 << QStringList{"中国2", "中国3", ""}
        << QStringList{"     ", "     ", ""} << QStringList{"中国2", "中国3", "中国4"} << 15 << 0
        << 3;
    QTest::newRow("the text's last line never advances")
        << 3 << numberedLines(4) << QStringList{"1:L1", "2:L2", "3:L3", "3:L4", "3:L4z"} << 2
        << QStringList{"L2", "L3", "L4z"} << QStringList{"  ", "  ", "  -"}
        << QStringList{"L2", "L3", "L4"} << 8 << 1 << 3;
    QTest::newRow("pager back to 1 runs forward to the first line not complete")
        << 3 << numberedLines(6) << QStringList{"1:L1", "2:L2", "3:L3", "3:L4", "3:L5", ">1"} << 4
        << QStringList{"L4", "L5", ""} << QStringList{"  ", "  ", ""}
        << QStringList{"L4", "L5", "L6"} << 10 << 0 << 3;
    QTest::newRow("pager back stays where the last row is not complete")
        << 3 << numberedLines(6) << QStringList{"1:L1", "2:L2", "3:L", ">2", ">1"} << 1
        << QStringList{"L1", "L2", "L"} << QStringList{"  ", "  ", " "}
        << QStringList{"L1", "L2", "L3"} << 5 << 0 << 3;
    QTest::newRow("pager forward shows lines not typed")
        << 3 << numberedLines(6) << QStringList{"1:ab", ">3"} << 3 << QStringList{"", "", ""}
        << QStringList{"", "", ""} << QStringList{"L3", "L4", "L5"} << 0 << 1 << 2;
    QTest::newRow("an empty line brought into the last row is passed at once")
        << 3 << QList<QByteArray>{"ab", "cd", "ef", "", "gh"} << QStringList{"1:ab", "2:cd", "3:ef"}
        << 3 << QStringList{"ef", "", ""} << QStringList{"  ", "", ""}
        << QStringList{"ef", "", "gh"} << 6 << 0 << 3;
    QTest::newRow("a box keeping its text keeps its marker")
        << 3 << QList<QByteArray>{"ab", "xy", "cd", "ef"} << QStringList{"1:xy", "2:xy", ">2"} << 2
        << QStringList{"xy", "", ""} << QStringList{"--", "", ""} << QStringList{"xy", "cd", "ef"}
        << 2 << 1 << 3;
    QTest::newRow("a repaint is silent")
        << 3 << numberedLines(4) << QStringList{"1:xx", "2:yy", ">2"} << 2
        << QStringList{"yy", "", ""} << QStringList{"--", "", ""} << QStringList{"L2", "L3", "L4"}
        << 0 << 2 << 2;
    // The outer change goes on under the new TopLine after the advance and compares the last
    // row's new text again, with the beep on: a wrong last byte stored there beeps once more.
    QTest::newRow("the advance's own comparison of the next line beeps")
        << 3 << QList<QByteArray>{"a", "b", "c", "dd"}
        << QStringList{"1:a", "2:b", ">2", "3:x", ">1", "3:c"} << 2 << QStringList{"b", "c", "x"}
        << QStringList{" ", " ", "-"} << QStringList{"b", "c", "dd"} << 3 << 2 << 3;
    QTest::newRow("quiet: the same, silent")
        << 3 << QList<QByteArray>{"a", "b", "c", "dd"}
        << QStringList{"quiet", "1:a", "2:b", ">2", "3:x", ">1", "3:c"} << 2
        << QStringList{"b", "c", "x"} << QStringList{" ", " ", "-"} << QStringList{"b", "c", "dd"}
        << 3 << 0 << 3;
    QTest::newRow("beeps only for a wrong last byte")
        << 3 << QList<QByteArray>{"1", "2", "abc"} << QStringList{"3:x", "3:xb", "3:xbc"} << 1
        << QStringList{"", "", "xbc"} << QStringList{"", "", "-  "} << QStringList{"1", "2", "abc"}
        << 2 << 1 << 3;
    QTest::newRow("deleting after a wrong byte beeps")
        << 3 << QList<QByteArray>{"1", "2", "abc"} << QStringList{"3:x", "3:xb", "3:x"} << 1
        << QStringList{"", "", "x"} << QStringList{"", "", "-"} << QStringList{"1", "2", "abc"} << 0
        << 2 << 0;
    QTest::newRow("a wrong character half right counts its equal byte")
        << 3 << gbkLines({"中", "b", "c"}) << QStringList{"1:佇"} << 1 << QStringList{"佇", "", ""}
        << QStringList{"- ", "", ""} << QStringList{"中", "b", "c"} << 1 << 0 << 2;
    QTest::newRow("a short text runs on empty hidden lines")
        << 3 << QList<QByteArray>{"ab", "cd"} << QStringList{"3:z"} << 1 << QStringList{"", "", "z"}
        << QStringList{"", "", "-"} << QStringList{"ab", "cd", ""} << 0 << 1 << 3;
}

void TypingModelTest::script() {
    QFETCH(int, rows);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QStringList, steps);
    Recorder page(rows, lines);
    for (const QString& step : steps) {
        page.run(step);
    }
    QTEST(page.model.TopLine(), "topLine");
    QCOMPARE(page.model.pagerPosition(), page.model.TopLine());
    QTEST(page.rowTexts(), "boxes");
    QTEST(page.markers(), "markers");
    QTEST(page.sampleLabels(), "labels");
    QTEST(page.model.CorrectTotal(), "total");
    QTEST(page.beeps, "beeps");
    QTEST(page.focusRow, "focusRow");
    // What the rows show is what is stored for their lines.
    for (int k = 1; k <= rows; ++k) {
        const int line = page.model.TopLine() + k - 1;
        QVERIFY(page.model.LineCorrect(line) <= page.model.TypedLine(line).size());
        QVERIFY(page.model.LineCorrect(line) <= page.model.SampleLine(line).size());
    }
}

void TypingModelTest::startPage_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<bool>("fills");
    QTest::addColumn<int>("finalLineCount");
    QTest::addColumn<int>("pagerMaximum");

    QTest::newRow("empty text") << 3 << 0 << false << 3 << 1;
    QTest::newRow("one line short") << 8 << 7 << false << 8 << 1;
    QTest::newRow("exactly the rows") << 3 << 3 << true << 3 << 1;
    QTest::newRow("one line more") << 8 << 9 << true << 9 << 2;
    QTest::newRow("ten lines, three rows") << 3 << 10 << true << 10 << 8;
    QTest::newRow("200 lines") << 8 << 200 << true << 200 << 193;
    QTest::newRow("beyond 200 keeps 200") << 3 << 250 << true << 200 << 198;
}

void TypingModelTest::startPage() {
    QFETCH(int, rows);
    QFETCH(int, lineCount);
    TypingModel model(rows);
    model.setSampleLines(numberedLines(lineCount));
    QTEST(model.fillsRows(), "fills");
    QSignalSpy started(&model, &TypingModel::textStarted);
    QSignalSpy changed(&model, &TypingModel::changed);
    model.StartPage();
    QTEST(model.LineCount(), "finalLineCount");
    QTEST(model.pagerMaximum(), "pagerMaximum");
    QCOMPARE(model.pagerMinimum(), 1);
    QCOMPARE(model.pagerPosition(), 1);
    QCOMPARE(model.TopLine(), 1);
    QCOMPARE(started.count(), 1);
    const auto startedLines = started.at(0).at(0).value<QList<QByteArray>>();
    QCOMPARE(startedLines.size(), model.LineCount());
    QCOMPARE(startedLines.last(), model.SampleLine(model.LineCount()));
    QCOMPARE(changed.count(), 1);
    const auto changes = changed.at(0).at(0).value<PageChanges>();
    QVERIFY(changes.sampleLabels);
    QVERIFY(changes.pagerRange);
    QVERIFY(!changes.repainted);
    for (int k = 1; k <= rows; ++k) {
        QCOMPARE(model.sampleLabelLine(k), k);
    }
}

// The worst cascade: every line typed, the pager moved back to 1. The page runs forward through
// every position, nested, and the view hears of it once, at the end.
void TypingModelTest::cascadeIsOneCallForTheView() {
    Recorder page(8, numberedLines(200));
    for (int i = 1; i <= 200; ++i) {
        page.run(QStringLiteral("%1:L%2").arg(qMin(i, 8)).arg(i));
    }
    QCOMPARE(page.model.TopLine(), 193);
    page.calls.clear();
    page.run(QStringLiteral(">1"));
    QCOMPARE(page.model.TopLine(), 193);
    QCOMPARE(page.calls.size(), 1);
    const PageChanges& changes = page.calls.first();
    QVERIFY(changes.repainted);
    QCOMPARE(changes.outerRepaints, 1);
    QCOMPARE(changes.focusRow, 8);
    QCOMPARE(changes.markerRows, 0xFFU);
    QCOMPARE(page.model.CorrectTotal(), 9 * 2 + 90 * 3 + 101 * 4);
    QCOMPARE(page.beeps, 0);
}

// A change that completes no last row repaints nothing: the view sets one marker line and, for
// a complete line, the focus.
void TypingModelTest::keystrokeTouchesItsRowOnly() {
    Recorder page(8, numberedLines(20));
    page.run(QStringLiteral("2:L"));
    page.run(QStringLiteral("2:L2"));
    QCOMPARE(page.calls.size(), 2);
    for (const PageChanges& changes : page.calls) {
        QVERIFY(!changes.repainted);
        QCOMPARE(changes.outerRepaints, 0);
        QVERIFY(!changes.pagerRange);
        QCOMPARE(changes.markerRows, 0b10U);
    }
    QCOMPARE(page.calls.at(0).focusRow, 0);
    QCOMPARE(page.calls.at(1).focusRow, 3);
}

// The hint look-up runs first in every change, also in those a repaint sets off, in order.
void TypingModelTest::keysOfEveryNestedChange() {
    Recorder page(3, {"ab", "cd", "ef", "gh", "ij"});
    page.run(QStringLiteral("1:a"));
    QCOMPARE(page.keys, QList<QByteArray>{"b"});
    page.keys.clear();
    for (const char* step : {"1:ab", "2:cd", "3:ef"}) {
        page.run(QString::fromLatin1(step));
    }
    // Row 3's "ef" completes line 3; the repaint to 2 gives rows 1 to 3 the typed lines 2 and 3
    // and the empty line 4, each looked up in turn.
    QCOMPARE(page.keys, (QList<QByteArray>{"", "", "", "", "", "gh"}));
}

// A box with a character GBK cannot hold stores "?" for it, yet its text differs from a stored
// "?": a repaint that brings a line with those very bytes into that row sets the box anew.
void TypingModelTest::textGbkCannotHoldDiffersFromEveryLine() {
    Recorder page(3, {"a?", "a?", "c", "d"});
    page.run(QStringLiteral("1:a\U0001F600"));
    page.run(QStringLiteral("2:a?"));
    QCOMPARE(page.model.TypedLine(1), QByteArray("a?"));
    page.keys.clear();
    page.model.ShowLines(2);
    QCOMPARE(page.model.rowText(1), QStringLiteral("a?"));
    QCOMPARE(page.keys, (QList<QByteArray>{"", "c"}));
}

void TypingModelTest::rowChangedReturnsNoOverflow() {
    Recorder page(3, numberedLines(3));
    QCOMPARE(page.model.RowChanged(1, QStringLiteral("L1 and far beyond")), QString());
    QCOMPARE(page.model.TypedLine(1), QByteArray("L1 and far beyond"));
    QCOMPARE(page.model.RowChanged(9, QStringLiteral("x")), QString());
}

// A commit is taken as if its characters were typed one at a time: the one that completes the
// line is the last the row keeps, and the rest is handed back for the row that takes over, unless
// no row or line can take it.
void TypingModelTest::commitPastRowEnd_data() {
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("before");  // the row's text, the commit then goes at the caret
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<int>("focusRow");
    QTest::addColumn<int>("topLine");
    // Lines are 中国, 人民, 万岁, 你好: two characters each.
    QTest::newRow("fits") << 4 << 1 << "" << 0 << "中国"
                          << "中国"
                          << "" << 2 << 1;
    QTest::newRow("runs on") << 4 << 1 << "中" << 1 << "国人"
                             << "中国"
                             << "人" << 2 << 1;
    QTest::newRow("short of the end") << 4 << 1 << "" << 0 << "中"
                                      << "中"
                                      << "" << 0 << 1;
    QTest::newRow("in the middle") << 4 << 1 << "中" << 0 << "人民"
                                   << "人中"
                                   << "民" << 2 << 1;
    QTest::newRow("complete row") << 4 << 2 << "人民" << 2 << "万岁"
                                  << "人民万"
                                  << "岁" << 3 << 1;
    QTest::newRow("last row advances") << 4 << 3 << "万" << 1 << "岁你"
                                       << "万岁"
                                       << "你" << 3 << 2;
    QTest::newRow("text's last line keeps all") << 3 << 3 << "万" << 1 << "岁你好"
                                                << "万岁你好"
                                                << "" << 3 << 1;
    // A character GBK cannot hold counts one byte, and its two halves stay together.
    QTest::newRow("surrogate pairs stay whole") << 4 << 1 << "中" << 1 << "\U0001F600\U0001F600x"
                                                << "中\U0001F600\U0001F600"
                                                << "x" << 2 << 1;
}

void TypingModelTest::commitPastRowEnd() {
    QFETCH(int, lineCount);
    QFETCH(int, row);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, commit);
    QFETCH(QString, kept);
    QFETCH(QString, rest);
    QFETCH(int, focusRow);
    QFETCH(int, topLine);
    const QList<QByteArray> lines = {toGbk(QStringLiteral("中国")), toGbk(QStringLiteral("人民")),
                                     toGbk(QStringLiteral("万岁")), toGbk(QStringLiteral("你好"))};
    Recorder page(3, lines.mid(0, lineCount));
    if (!before.isEmpty()) {
        page.model.RowChanged(row, before);
    }
    page.focusRow = 0;
    page.calls.clear();
    const QString text = before.left(caret) + commit + before.mid(caret);
    QCOMPARE(page.model.RowChanged(row, text, caret, commit.size()), rest);
    QCOMPARE(page.focusRow, focusRow);
    QCOMPARE(page.model.TopLine(), topLine);
    // Row k showed line k when the commit came.
    QCOMPARE(page.model.TypedLine(row), toGbk(kept));
    QCOMPARE(page.calls.size(), 1);
    // A row that kept less than its box holds is to be set anew.
    QCOMPARE(page.calls.at(0).trimmed(row), !rest.isEmpty());
    if (topLine == 1) {
        QCOMPARE(page.model.rowText(row), kept);
    }
}

void TypingModelTest::pasteSizedCommit_data() {
    QTest::addColumn<QString>("commit");
    QTest::addColumn<bool>("paste");
    QTest::newRow("one character") << QStringLiteral("中") << false;
    QTest::newRow("a long phrase") << QStringLiteral("中华人民共和国") << false;
    QTest::newRow("twelve") << QString(12, QChar(0x4E00)) << false;
    QTest::newRow("thirteen") << QString(13, QChar(0x4E00)) << true;
    QTest::newRow("twelve beyond the BMP") << QStringLiteral("\U0001F600").repeated(12) << false;
    QTest::newRow("a sample line") << QString(40, QChar(0x4E00)) << true;
}

void TypingModelTest::pasteSizedCommit() {
    QFETCH(QString, commit);
    QFETCH(bool, paste);
    QCOMPARE(TypingModel::isPasteSized(commit), paste);
}

QTEST_GUILESS_MAIN(TypingModelTest)
#include "model_test.moc"
