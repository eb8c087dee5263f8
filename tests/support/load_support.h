// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the load and fault tests share: the file limit, the classroom's endpoints for a teacher on
// loopback, a program folder holding a sample text of a given size, and the checks of what a room
// of simulated machines got and left behind. The target dazi_load_support brings the simulator.

#include <sys/resource.h>

#include <QHostAddress>
#include <QTest>
#include <map>

#include "classroom.h"
#include "fakes.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

namespace dazi::load {

inline rlim_t fileLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

inline classroom::Endpoints endpointsOf(const teacher::TeacherServers::Ports& ports) {
    classroom::Endpoints endpoints;
    endpoints.address = QHostAddress(QHostAddress::LocalHost);
    for (size_t i = 0; i < 3; ++i) {
        endpoints.samplePorts[i] = ports[i];
        endpoints.reportPorts[i] = ports[i + 3];
    }
    return endpoints;
}

// A sample text of n lines of about width bytes each, CR LF after each.
inline QByteArray sampleText(int lines, int width) {
    const QByteArray verse = test::gbk("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。");
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        QByteArray line = test::gbk("第") + QByteArray::number(i) + test::gbk("行：");
        while (line.size() + verse.size() <= width) {
            line += verse;
        }
        text += line + "\r\n";
    }
    return text;
}

// A program folder whose saved text (fayang.txt), the one the sample servers hand out, is a sample
// text of the given size.
class SampleFolder : public test::TemporaryProgramFolder {
  public:
    SampleFolder(int lines, int width) : sample_(sampleText(lines, width)) {
        if (TemporaryProgramFolder::isValid()) {
            test::writeBytes(file(QStringLiteral("fayang.txt")), sample_);
            written_ = test::readBytes(file(QStringLiteral("fayang.txt"))) == sample_;
        }
    }
    // False when the folder or its saved text could not be made.
    bool isValid() const { return written_; }
    const QByteArray& sample() const { return sample_; }

  private:
    QByteArray sample_;
    bool written_ = false;
};

// Every machine of the room fetched the sample, byte for byte.
inline void verifySamples(const classroom::Classroom& room, const QByteArray& sample) {
    for (const classroom::Student& student : room.students()) {
        QVERIFY2(student.sampleFetched, qPrintable(student.sampleFailure));
        QCOMPARE(student.sample.size(), sample.size());
        QVERIFY(student.sample == sample);
    }
}

// The last report line each machine of the room sent, by the machine's number.
inline std::map<int, QByteArray> lastLines(const classroom::Classroom& room) {
    std::map<int, QByteArray> last;
    for (const classroom::Report& report : room.reports()) {
        last[report.student] = report.line;
    }
    return last;
}

// Each line is the whole of its student's score file.
inline void verifyScoreFiles(const std::map<int, QByteArray>& lines) {
    for (const auto& [student, line] : lines) {
        QCOMPARE(test::readBytes(teacher::scoreFilePath(teacher::scoreKey(line))), line + "\r\n");
    }
}

}  // namespace dazi::load
