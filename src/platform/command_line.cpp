// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.h"

#include <cstring>

#include "platform/program_version.h"

namespace dazi {

// Sorts the command line into start, print or refuse, and builds the texts that go with the
// answers. answerCommandLine() walks the arguments once from left to right; it checks only their
// form and hands no option value back to the caller. A request for help or the version, or a
// missing value of the program's own options, ends the walk at once, while an unknown option is
// remembered and the walk goes on.
QString helpText() {
    return QStringLiteral(
        "用法：dazi [选项]\n"
        "打字：课堂打字测试与打字练习（中文，GBK）。\n"
        "\n"
        "选项：\n"
        "  --teacher-host 名称       这一次使用的教师机计算机名（代替 dazi.ini 中的\n"
        "                            TeacherHostName）\n"
        "  --results-server 连接     这一次使用的学校成绩服务器（代替 dazi.ini 中的\n"
        "                            ResultsServer；libpq 连接串或服务名，不含密码）\n"
        "  --program-folder 文件夹   使用这个程序文件夹（例如几个用户共用的一份样文）；\n"
        "                            安装的程序会在其中放好所需的文件\n"
        "  -h, --help                显示这段说明后退出\n"
        "  -v, --version             显示版本后退出\n"
        "\n"
        "程序文件夹：安装的程序为每个用户使用 ~/.local/share/dazi，第一次启动时\n"
        "从 /usr/share/dazi 放好；升级后其中随程序提供的文件会更新，用户自己的样文、\n"
        "成绩和 dazi.ini 不会改动。在构建目录中运行时使用程序旁边的文件夹。\n");
}

QString versionText() {
    return QStringLiteral("dazi（打字）%1\n许可证：%2（GNU 通用公共许可证第 3 版或更新版本）\n")
        .arg(programVersion(), programLicence());
}

namespace {

// Qt's own options, which QApplication takes from the command line (with a value or without).
bool isQtOptionWithValue(const char* argument) {
    // Matched whole, and the next argument belongs to them: "-platform xcb" takes two places.
    for (const char* option : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                               "-display", "-geometry", "-qwindowgeometry", "-qwindowtitle",
                               "-qwindowicon", "-style", "-stylesheet", "-session"}) {
        if (std::strcmp(argument, option) == 0) {
            return true;
        }
    }
    return false;
}

bool isQtOption(const char* argument) {
    for (const char* option : {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"}) {
        if (std::strcmp(argument, option) == 0) {
            return true;
        }
    }
    // These carry the value in the same argument, so "-style=fusion" takes one place; comparing
    // only the prefix's length accepts any value, even an empty one.
    for (const char* prefix : {"-style=", "-stylesheet=", "-platform=", "-qmljsdebugger="}) {
        if (std::strncmp(argument, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

bool hasPrefix(const char* argument, const char* prefix) {
    return std::strncmp(argument, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CommandLineAnswer answerCommandLine(int argc, const char* const* argv) {
    CommandLineAnswer answer;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            answer.action = CommandLineAnswer::Print;
            answer.text = helpText();
            return answer;
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            answer.action = CommandLineAnswer::Print;
            answer.text = versionText();
            return answer;
        }
        // The values of options that take one are not options themselves.
        if (std::strcmp(argument, "--teacher-host") == 0 ||
            std::strcmp(argument, "--results-server") == 0 ||
            std::strcmp(argument, "--program-folder") == 0) {
            if (i + 1 >= argc) {
                // Replaces a refusal kept earlier for an unknown option; nothing is left to walk.
                answer.action = CommandLineAnswer::Refuse;
                answer.text = QStringLiteral("dazi：选项 %1 需要一个值。\n\n")
                                  .arg(QString::fromLocal8Bit(argument)) +
                              helpText();
                return answer;
            }
            // Skips the value whatever it looks like: in "--teacher-host -h" the "-h" is taken as
            // the name, not as a request for help.
            ++i;
            continue;
        }
        if (hasPrefix(argument, "--teacher-host=") || hasPrefix(argument, "--program-folder=") ||
            hasPrefix(argument, "--results-server=") || isQtOption(argument)) {
            continue;
        }
        // A missing value is not refused here: when the option is the last argument, i moves past
        // argc and the loop ends.
        if (isQtOptionWithValue(argument)) {
            ++i;
            continue;
        }
        // Only the first unknown option is reported, because action has left Start by the second.
        // An argument without a leading dash, an empty one included, is ignored.
        if (argument[0] == '-' && answer.action == CommandLineAnswer::Start) {
            // Kept, not returned: --help later on the line still answers.
            answer.action = CommandLineAnswer::Refuse;
            answer.text =
                QStringLiteral("dazi：未知的选项 %1。\n\n").arg(QString::fromLocal8Bit(argument)) +
                helpText();
        }
    }
    // Start with an empty text, unless an unknown option was kept.
    return answer;
}

QString noDisplayMessage() {
    return QStringLiteral(
        "dazi：找不到图形显示（没有设置 DISPLAY 或 WAYLAND_DISPLAY）。打字是图形界面的程序，"
        "请在桌面中启动它。\n");
}

}  // namespace dazi
