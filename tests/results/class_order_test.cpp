// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>
#include <algorithm>

#include "results/class_order.h"

using namespace dazi;

// Checks the order that compareClassNames and classNameBefore give to class names. The table holds
// pairs already in order, which are compared both ways round and the first also with itself; the
// last test hands a mixed list to std::sort.
class ClassOrderTest : public QObject {
    Q_OBJECT

  private slots:
    void pairsInOrder_data();
    void pairsInOrder();
    void aRoomOfClassesSorts();
};

void ClassOrderTest::pairsInOrder_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // As plain text 10 would come first, since the character 1 is below 2; the digits have to be
    // read as one number.
    QTest::newRow("class number in digits") << "一年级2班"
                                            << "一年级10班";
    QTest::newRow("grade in numerals") << "一年级1班"
                                       << "二年级1班";
    // By code point 七 (U+4E03) stands before 三 (U+4E09), so plain text order would turn this pair
    // round.
    QTest::newRow("seven after three") << "三年级1班"
                                       << "七1班";
    QTest::newRow("ten after nine") << "九年级1班"
                                    << "十年级1班";
    QTest::newRow("twelve after two") << "二班"
                                      << "十二班";
    // 二十三 is 2 × 10 + 3. Text order would compare 班 with 三 and put the 23 first.
    QTest::newRow("twenty-three after twenty") << "二十班"
                                               << "二十三班";
    QTest::newRow("hundred and five") << "九十九班"
                                      << "一百零五班";
    QTest::newRow("two written as 两") << "一班"
                                       << "两班";
    QTest::newRow("full-width digits") << "初一（２）班"
                                       << "初一（１１）班";
    // Without 十 or 百 the numerals are read place by place: 2025, then 2026.
    QTest::newRow("digit by digit") << "二〇二五级"
                                    << "二〇二六级";
    // Both numbers are 1, so a comparison that stopped at the value would return 0 and fail here.
    QTest::newRow("same value: text decides") << "1班"
                                              << "一班";
    QTest::newRow("number before text") << "1班"
                                        << "班";
    QTest::newRow("prefix first") << "高一"
                                  << "高一1班";
    QTest::newRow("digits then numerals") << "七1班"
                                          << "七2班";
    QTest::newRow("empty first") << ""
                                 << "一班";
}

void ClassOrderTest::pairsInOrder() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QVERIFY(results::compareClassNames(before, after) < 0);
    // std::sort needs an order that gives opposite answers when the two names are exchanged.
    QVERIFY(results::compareClassNames(after, before) > 0);
    QCOMPARE(results::compareClassNames(before, before), 0);
}

void ClassOrderTest::aRoomOfClassesSorts() {
    QStringList classes = {"三年级1班", "一年级2班",   "七1班",    "一年级10班",
                           "一年级1班", "十一年级1班", "二年级3班"};
    std::sort(classes.begin(), classes.end(), results::classNameBefore);
    const QStringList expected = {"一年级1班", "一年级2班", "一年级10班", "二年级3班",
                                  "三年级1班", "七1班",     "十一年级1班"};
    QCOMPARE(classes, expected);
}

QTEST_GUILESS_MAIN(ClassOrderTest)
#include "class_order_test.moc"
