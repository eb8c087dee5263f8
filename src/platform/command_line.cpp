#include "platform/command_line.h"

#include <cstring>

namespace dazi {

#ifndef DAZI_VERSION
#define DAZI_VERSION "0"
#endif

QString helpText() {
    return QStringLiteral(
        "用法：dazi [选项]\n"
        "打字：课堂打字测试与打字练习（中文，GBK）。\n"
        "\n"
        "选项：\n"
        "  --teacher-host 名称       这一次使用的教师机计算机名（代替 dazi.ini 中的\n"
        "                            TeacherHostName）\n"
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
    return QStringLiteral("dazi（打字）%1\n").arg(QStringLiteral(DAZI_VERSION));
}

std::optional<QString> informationRequested(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            return helpText();
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            return versionText();
        }
        // The values of options that take one are not options themselves.
        if (std::strcmp(argument, "--teacher-host") == 0 ||
            std::strcmp(argument, "--program-folder") == 0) {
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace dazi
