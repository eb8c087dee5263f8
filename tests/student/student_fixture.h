// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the student's tests share: the student's messages they expect, and the sample they serve.
#include <QByteArray>
#include <QDir>

#include "fakes.h"
#include "protocol/student_client.h"
#include "teacher_stand_in.h"

namespace {

const char kEndMessage[] = "信息：教师机发来“结束测试”的指令，\r   本计算机已结束“打字测试”。";
const char kNoTeacherMessage[] = "教师主机还未启动或未连接成功，请先退出系统，然后等待通知！";

// A sample of the given number of lines, CR LF after each.
QByteArray sampleOf(int lines) {
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        text += dazi::test::gbk("第") + QByteArray::number(i) + dazi::test::gbk("行春眠不觉晓") +
                "\r\n";
    }
    return text;
}

// Lays out teacher/fayang.txt as the sample and has the stand-in serve it on the second sample
// port and take reports on the second report port (by the script, or plainly answered), the
// ports the student then draws with a draw of 2. Starts serving; returns the report slot.
int serveOnSecondPorts(dazi::test::TeacherStandIn& teacher, const QByteArray& sample,
                       dazi::test::TeacherStandIn::Script reportScript,
                       dazi::protocol::StudentEndpoints& endpoints) {
    dazi::test::writeBytes(QStringLiteral("teacher/fayang.txt"), sample);
    const int sampleSlot =
        teacher.addSample(QDir::current().filePath(QStringLiteral("teacher/fayang.txt")));
    const int reportSlot =
        reportScript ? teacher.addScripted(std::move(reportScript)) : teacher.addReport();
    teacher.startServing();
    endpoints.samplePorts[1] = teacher.port(sampleSlot);
    endpoints.reportPorts[1] = teacher.port(reportSlot);
    return reportSlot;
}

}  // namespace
