#pragma once

// Shared pieces of the load and fault tests: the file limit, the classroom's endpoints for a
// teacher on loopback and a sample text of a given size. The program folder, the free ports and
// the teacher come from the common test support.

#include <sys/resource.h>

#include <QHostAddress>
#include <QTest>

#include "classroom.h"
#include "fakes.h"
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

}  // namespace dazi::load
