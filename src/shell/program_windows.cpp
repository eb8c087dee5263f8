// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/program_windows.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QObject>

#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/services.h"
#include "practice/practice_text.h"
#include "shell/about_window.h"
#include "shell/main_window.h"
#include "shell/role_module_loader.h"

namespace dazi {

ProgramWindows::ProgramWindows() : ProgramWindows(RoleSource(loadRoleModule)) {}

ProgramWindows::ProgramWindows(RoleSource roleSource) : roleSource_(std::move(roleSource)) {
    form1_ = std::make_unique<TForm1>();
    created_.append(form1_.get());
    // The practice text is in place from the start, whether or not the text choice is ever
    // opened; the text choice makes the same copy again when it is first made.
    copyDefaultPracticeText();

    TForm1* main = form1_.get();
    QObject::connect(main, &TForm1::signInRequested, main, [this] {
        if (holdRole(QStringLiteral("student"), QStringLiteral("学生测试"))) {
            withRoles([](Roles* roles) { roles->showSignIn(); });
        }
    });
    QObject::connect(main, &TForm1::practiceRequested, main, [this] {
        if (holdRole(QStringLiteral("practice"), QStringLiteral("打字练习"))) {
            const QRect frame = form1_->frameGeometry();
            withRoles([frame](Roles* roles) { roles->showPracticeChoice(frame); });
        }
    });
    QObject::connect(main, &TForm1::teacherRequested, main, [this] {
        if (holdRole(QStringLiteral("teacher"), QStringLiteral("教师机"))) {
            withRoles([](Roles* roles) { roles->showTeacher(); });
        }
    });
    QObject::connect(main, &TForm1::aboutRequested, main, [this] { bringUp(aboutWindow()); });
}

ProgramWindows::~ProgramWindows() = default;

void ProgramWindows::show() {
    form1_->show();
}

QList<QWidget*> ProgramWindows::createdWindows() const {
    QList<QWidget*> windows = created_;
    if (roles_) {
        windows += roles_->createdWindows();
    }
    return windows;
}

void ProgramWindows::bringUp(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

TForm6* ProgramWindows::aboutWindow() {
    if (!form6_) {
        form6_ = std::make_unique<TForm6>();
        created_.append(form6_.get());
        TForm6* about = form6_.get();
        QObject::connect(about, &TForm6::backRequested, about, [this] { bringUp(form1_.get()); });
    }
    return form6_.get();
}

bool ProgramWindows::holdRole(const QString& role, const QString& name) {
    std::unique_ptr<QLockFile>& held = roleLocks_[role];
    if (held) {
        return true;
    }
    const QString path =
        QDir::current().absoluteFilePath(QStringLiteral(".dazi-%1.lock").arg(role));
    auto lock = std::make_unique<QLockFile>(path);
    // A lock is stale only when its process is gone (a crash); a console may run all day.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held = std::move(lock);
        return true;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // The lock cannot be made (a folder only readable to this account): nothing to guard.
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    lock->getLockInfo(&pid, &host, &application);
    services().dialogs->systemError(
        form1_.get(),
        QStringLiteral("这个程序文件夹中已经有一个打字的%1在运行（用户 %2，计算机 %3，进程号 %4）。"
                       "同一个程序文件夹中同一时间只能运行一个%1。\r这一个打字现在结束。")
            .arg(name, QFileInfo(path).owner(), host, QString::number(pid)));
    services().programEnd->end(1);
    return false;
}

Roles* ProgramWindows::roles() {
    if (!roles_) {
        MadeRoles made = roleSource_(RoleContext{[this] { bringUp(form1_.get()); }});
        if (!made.roles) {
            services().dialogs->systemError(
                form1_.get(), QStringLiteral("无法打开打字的测试和练习窗口：%1\n请重新安装打字。")
                                  .arg(made.error));
            return nullptr;
        }
        roles_ = std::move(made.roles);
    }
    return roles_.get();
}

template <typename Request>
void ProgramWindows::withRoles(Request request) {
    if (Roles* made = roles()) {
        request(made);
    } else {
        // The main window hides itself once its request returns: it comes back after that.
        QMetaObject::invokeMethod(
            form1_.get(), [this] { bringUp(form1_.get()); }, Qt::QueuedConnection);
    }
}

}  // namespace dazi
