// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and laying out the program folder, without a display.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "fakes.h"
#include "platform/program_folder.h"

using namespace dazi;
using namespace dazi::test;

// Each test builds a small machine inside a temporary folder: an executable's folder, a shipped
// folder and a home. It then calls ProgramFolder::prepare as a program start would and looks at
// the result and the files on disk. Calling prepare again plays the next start, and upgradeShipped
// between two calls plays a package upgrade.
class ProgramFolderTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void optionValue_data();
    void optionValue();
    void readyFolderBesideExecutableIsUsedAsItIs();
    void installedProgramLaysOutPerUserFolder();
    void upgradeRefreshesShippedFilesAndKeepsTheUsers();
    void sameShippedFolderKeepsUsersEditsAndDeletedTexts();
    void upgradeKeepsWhatTheUserEdited();
    void settingsNeverEditedFollowTheUpgrade();
    void missingShippedFileIsADamagedInstallation();
    void sharedFolderStaysWritableForItsGroup();
    void chosenFolderIsLaidOutWhenInstalled();
    void chosenFolderWithoutInstallationMustBeReady();
    void folderThatCannotBeMadeIsNamedWithItsReason();
    void unwritableFolderIsRefused();
    void nothingFoundIsExplained();

  private:
    // Keeps every location below the temporary folder, so no test touches the machine's real /usr
    // or home.
    QString path(const QString& relative) const { return dir_->filePath(relative); }
    // <tmp>/usr/bin (the executable's folder) and <tmp>/usr/share/dazi (the shipped folder).
    void install();
    ProgramFolder::Locations installedLocations() const;
    // Gives a shipped file new contents and a later time, as a package upgrade does.
    void upgradeShipped(const QString& relative, const QByteArray& bytes);

    // Held by pointer so that init can make a new folder for each test and cleanup can destroy it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Counts on through the whole run, since one object serves all the tests. Only the order of
    // the times matters, not their distance from today.
    int upgrades_ = 0;
};

// Runs before each test function and each data row.
void ProgramFolderTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void ProgramFolderTest::cleanup() {
    // Destroying the QTemporaryDir removes the folder and all that the test put into it.
    dir_.reset();
}

void ProgramFolderTest::install() {
    // The executable's folder is made by hand because no file is written into it.
    QVERIFY(QDir().mkpath(path(QStringLiteral("usr/bin"))));
    // Contents carry "v1" where a test later tells an old copy from a new one. Calling install()
    // again puts back a shipped file that a test has removed.
    writeBytes(path(QStringLiteral("usr/share/dazi/default.txt")), gbk("缺省的样文\r\n"));
    writeBytes(path(QStringLiteral("usr/share/dazi/wbhelp.txt")), "table v1");
    writeBytes(path(QStringLiteral("usr/share/dazi/wbwords.txt")), "words v1");
    writeBytes(path(QStringLiteral("usr/share/dazi/dazi.ini")), "TeacherHostName=teacher\n");
    writeBytes(path(QStringLiteral("usr/share/dazi/help.chm")), "ITSF");
    writeBytes(path(QStringLiteral("usr/share/dazi/pictures/logo.jpg")), "jpeg v1");
    writeBytes(path(QStringLiteral("usr/share/dazi/qvsource/练习一.txt")), gbk("练习一 v1\r\n"));
}

// An ordinary start: chosen stays empty, and the shipped folder is derived from the executable's,
// so usr/bin leads to usr/share/dazi. The per-user folder does not exist until prepare makes it.
ProgramFolder::Locations ProgramFolderTest::installedLocations() const {
    ProgramFolder::Locations locations;
    locations.executable = path(QStringLiteral("usr/bin"));
    locations.shipped = ProgramFolder::shippedFolderBeside(locations.executable);
    locations.perUser = path(QStringLiteral("home/.local/share/dazi"));
    return locations;
}

void ProgramFolderTest::upgradeShipped(const QString& relative, const QByteArray& bytes) {
    const QString file = path(QStringLiteral("usr/share/dazi/") + relative);
    // Writing alone would give the file the present time, which can be too close to that of the
    // first installation to tell them apart.
    writeBytes(file, bytes);
    QFile handle(file);
    // QFile can set a file time only while the file is open.
    QVERIFY(handle.open(QIODevice::ReadWrite));
    // Each upgrade a day later than the one before.
    QVERIFY(handle.setFileTime(QDateTime::currentDateTime().addDays(++upgrades_),
                               QFileDevice::FileModificationTime));
}

void ProgramFolderTest::optionValue_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("none") << QStringList{QStringLiteral("dazi")} << QString();
    QTest::newRow("separate") << QStringList{QStringLiteral("dazi"),
                                             QStringLiteral("--program-folder"),
                                             QStringLiteral("/srv/打字")}
                              << QStringLiteral("/srv/打字");
    QTest::newRow("joined") << QStringList{QStringLiteral("dazi"),
                                           QStringLiteral("--program-folder=/srv/dazi")}
                            << QStringLiteral("/srv/dazi");
    // The option as the last argument has nothing after it and counts as not given: the result is
    // empty, as in the row "none".
    QTest::newRow("value missing")
        << QStringList{QStringLiteral("dazi"), QStringLiteral("--program-folder")} << QString();
}

void ProgramFolderTest::optionValue() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, chosen);
    QCOMPARE(ProgramFolder::chosenFolder(arguments), chosen);
}

void ProgramFolderTest::readyFolderBesideExecutableIsUsedAsItIs() {
    install();  // an installation elsewhere on the machine changes nothing
    // The text alone makes this a ready program folder; none of the other shipped files is there.
    writeBytes(path(QStringLiteral("program/default.txt")), "build tree");
    ProgramFolder::Locations locations = installedLocations();
    locations.executable = path(QStringLiteral("program"));
    const ProgramFolder::Result result = ProgramFolder::prepare(locations);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.folder, path(QStringLiteral("program")));
    // Neither shipped files nor the .dazi-shipped stamp may be added to a ready folder.
    QCOMPARE(QDir(path(QStringLiteral("program"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("default.txt")});
    // The folder for results is the exception: it is made here too.
    QVERIFY(QFileInfo(path(QStringLiteral("program/qv30cj/cj"))).isDir());
    // The per-user folder must not be laid out when the one beside the executable is used.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("home"))));
}

void ProgramFolderTest::installedProgramLaysOutPerUserFolder() {
    install();
    const ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.folder, path(QStringLiteral("home/.local/share/dazi")));
    const QDir folder(result.folder);
    // One file of each kind, including those in subfolders and one with a Chinese name, must match
    // the shipped file byte for byte.
    for (const char* file : {"default.txt", "wbhelp.txt", "dazi.ini", "help.chm",
                             "pictures/logo.jpg", "qvsource/练习一.txt"}) {
        const QString name = QString::fromUtf8(file);
        QCOMPARE(readBytes(folder.filePath(name)),
                 readBytes(path(QStringLiteral("usr/share/dazi/") + name)));
    }
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("qv30cj/cj"))).isDir());
    // Nothing of the check or the copies is left behind.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral(".dazi-shipped"), QStringLiteral("dazi.ini"),
                          QStringLiteral("default.txt"), QStringLiteral("help.chm"),
                          QStringLiteral("wbhelp.txt"), QStringLiteral("wbwords.txt")}));
}

void ProgramFolderTest::upgradeRefreshesShippedFilesAndKeepsTheUsers() {
    install();
    // The first start lays the folder out; what follows changes that copy.
    const QString folder = ProgramFolder::prepare(installedLocations()).folder;
    const QDir user(folder);
    // What the user made: their own text, scores, settings, sign-in and practice files.
    writeBytes(user.filePath(QStringLiteral("qvsource/我的样文.txt")), gbk("自己的\r\n"));
    writeBytes(user.filePath(QStringLiteral("qv30cj/cj/张三.txt")), gbk("成绩\r\n"));
    writeBytes(user.filePath(QStringLiteral("dazi.ini")), "TeacherHostName=room9\n");
    writeBytes(user.filePath(QStringLiteral("denglu.txt")), gbk("张三\r\n"));
    writeBytes(user.filePath(QStringLiteral("yangwen.txt")), gbk("样文\r\n"));

    // The upgrade covers four cases: a table and a practice text the user never touched, the
    // settings they edited, and a picture that is new in the package.
    upgradeShipped(QStringLiteral("wbhelp.txt"), "table v2");
    upgradeShipped(QStringLiteral("qvsource/练习一.txt"), gbk("练习一 v2\r\n"));
    upgradeShipped(QStringLiteral("dazi.ini"), "TeacherHostName=teacher2\n");
    upgradeShipped(QStringLiteral("pictures/new.jpg"), "jpeg new");

    const ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    // Untouched copies follow the package, and the new picture arrives.
    QCOMPARE(readBytes(user.filePath(QStringLiteral("wbhelp.txt"))), QByteArray("table v2"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("qvsource/练习一.txt"))), gbk("练习一 v2\r\n"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("pictures/new.jpg"))), QByteArray("jpeg new"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("qvsource/我的样文.txt"))), gbk("自己的\r\n"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("qv30cj/cj/张三.txt"))), gbk("成绩\r\n"));
    // Both sides changed this file, and the user's "room9" wins over the shipped "teacher2".
    QCOMPARE(readBytes(user.filePath(QStringLiteral("dazi.ini"))),
             QByteArray("TeacherHostName=room9\n"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("denglu.txt"))), gbk("张三\r\n"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("yangwen.txt"))), gbk("样文\r\n"));
}

void ProgramFolderTest::sameShippedFolderKeepsUsersEditsAndDeletedTexts() {
    install();
    const QString folder = ProgramFolder::prepare(installedLocations()).folder;
    const QDir user(folder);
    writeBytes(user.filePath(QStringLiteral("default.txt")), gbk("老师改过的缺省样文\r\n"));
    // Two deletions with opposite outcomes: a practice text that was thrown away stays away, while
    // the table the program needs comes back.
    QVERIFY(QFile::remove(user.filePath(QStringLiteral("qvsource/练习一.txt"))));
    QVERIFY(QFile::remove(user.filePath(QStringLiteral("wbhelp.txt"))));

    // Nothing shipped has changed since the first start, so this is a plain restart.
    const ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    // Between upgrades a start changes nothing the user did, but puts back the program's own
    // files that went missing.
    QCOMPARE(readBytes(user.filePath(QStringLiteral("default.txt"))),
             gbk("老师改过的缺省样文\r\n"));
    QVERIFY(!QFileInfo::exists(user.filePath(QStringLiteral("qvsource/练习一.txt"))));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("wbhelp.txt"))), QByteArray("table v1"));
}

void ProgramFolderTest::upgradeKeepsWhatTheUserEdited() {
    install();
    const QString folder = ProgramFolder::prepare(installedLocations()).folder;
    const QDir user(folder);
    const QString text = user.filePath(QStringLiteral("qvsource/练习一.txt"));
    // The name the new version gets: the full file name with ".新版本" added, relative to the program
    // folder, which is also the form used in newVersions.
    const QString beside = QStringLiteral("qvsource/练习一.txt.新版本");
    writeBytes(text, gbk("老师改过的练习一\r\n"));

    // An upgrade that leaves the text as it was (a new time, the same bytes) keeps the edit and
    // says nothing.
    upgradeShipped(QStringLiteral("qvsource/练习一.txt"), gbk("练习一 v1\r\n"));
    // A real change in the same upgrade shows that the shipped files were gone through, and that
    // the practice text was left alone on purpose.
    upgradeShipped(QStringLiteral("wbhelp.txt"), "table v2");
    ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readBytes(text), gbk("老师改过的练习一\r\n"));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("wbhelp.txt"))), QByteArray("table v2"));
    QVERIFY(result.newVersions.isEmpty());
    QVERIFY(!QFileInfo::exists(user.filePath(beside)));

    // An upgrade that changes it: the user's stays, the new one is put beside it, said once.
    upgradeShipped(QStringLiteral("qvsource/练习一.txt"), gbk("练习一 v2\r\n"));
    // The shipped text now differs in its bytes from the one laid out, and the user's copy differs
    // from both.
    result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readBytes(text), gbk("老师改过的练习一\r\n"));
    QCOMPARE(readBytes(user.filePath(beside)), gbk("练习一 v2\r\n"));
    QCOMPARE(result.newVersions, QStringList{beside});
    // A further start without an upgrade must not report the same file again.
    result = ProgramFolder::prepare(installedLocations());
    QVERIFY(result.ok);
    QVERIFY(result.newVersions.isEmpty());

    // The stamp of an earlier version holds no hashes: a copy changed after it was written is
    // the user's as well.
    QFile stamp(user.filePath(QStringLiteral(".dazi-shipped")));
    QVERIFY(stamp.open(QIODevice::ReadOnly));
    QByteArray oldStamp;
    // Cuts each line at its last tab, which drops the hash and keeps the fields before it. The
    // empty piece after the final line end is skipped, so no blank line gets into the old stamp.
    for (const QByteArray& line : stamp.readAll().split('\n')) {
        if (!line.isEmpty()) {
            oldStamp += line.left(line.lastIndexOf('\t')) + '\n';
        }
    }
    stamp.close();
    writeBytes(stamp.fileName(), oldStamp);
    // Removed so that the start below begins without a new version lying beside the text.
    QVERIFY(QFile::remove(user.filePath(beside)));
    writeBytes(user.filePath(QStringLiteral("default.txt")), gbk("改过的缺省样文\r\n"));
    QFile edited(user.filePath(QStringLiteral("default.txt")));
    QVERIFY(edited.open(QIODevice::ReadWrite));
    // Without hashes, only the file time can show that the copy was edited. One hour ahead puts it
    // clearly after the time of laying out, even though the whole test runs within moments.
    QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                               QFileDevice::FileModificationTime));
    edited.close();
    upgradeShipped(QStringLiteral("default.txt"), gbk("新的缺省样文\r\n"));
    upgradeShipped(QStringLiteral("wbhelp.txt"), "table v3");
    // Three files, three outcomes: default.txt was edited and upgraded, so the new one goes beside
    // it; wbhelp.txt was only upgraded, so it is replaced; the practice text was not upgraded
    // again, so it is not reported.
    result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("default.txt"))), gbk("改过的缺省样文\r\n"));
    QCOMPARE(result.newVersions, QStringList{QStringLiteral("default.txt.新版本")});
    QCOMPARE(readBytes(user.filePath(QStringLiteral("wbhelp.txt"))), QByteArray("table v3"));
}

// Settings laid out by an earlier version and never edited are not the user's: the new ones,
// which leave the teacher's name to the machine's file, take their place, with nothing beside.
void ProgramFolderTest::settingsNeverEditedFollowTheUpgrade() {
    install();
    const QDir user(ProgramFolder::prepare(installedLocations()).folder);
    // Makes sure the first start really laid out the old settings; otherwise the check after the
    // upgrade would prove nothing.
    QCOMPARE(readBytes(user.filePath(QStringLiteral("dazi.ini"))),
             QByteArray("TeacherHostName=teacher\n"));
    upgradeShipped(QStringLiteral("dazi.ini"), "; TeacherHostName=teacher\n");
    const ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readBytes(user.filePath(QStringLiteral("dazi.ini"))),
             QByteArray("; TeacherHostName=teacher\n"));
    // No copy of the user's was kept, so there is nothing to announce.
    QVERIFY(result.newVersions.isEmpty());
    QVERIFY(!QFileInfo::exists(user.filePath(QStringLiteral("dazi.ini.新版本"))));
}

void ProgramFolderTest::missingShippedFileIsADamagedInstallation() {
    install();
    // The folder still has its default.txt, so it is recognised as an installation with one file
    // missing.
    QVERIFY(QFile::remove(path(QStringLiteral("usr/share/dazi/wbwords.txt"))));
    const ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY(!result.ok);
    // The flag lets a caller tell a damaged installation from other failures without reading the
    // message.
    QVERIFY(result.damaged);
    // The message must name the full path of the missing shipped file, not just its name.
    QCOMPARE(result.error,
             QStringLiteral("打字的安装不完整：找不到随程序提供的文件“%1”。请重新安装打字"
                            "（命令：sudo apt install --reinstall dazi）。")
                 .arg(path(QStringLiteral("usr/share/dazi/wbwords.txt"))));

    // The same with the marker file: an installation, damaged, not "nothing found".
    install();
    QVERIFY(QFile::remove(path(QStringLiteral("usr/share/dazi/default.txt"))));
    // Passes whether the failed start above had already copied the file or not. What matters is
    // that no default.txt is left there that could make the per-user folder look ready.
    QVERIFY(QFile::remove(path(QStringLiteral("home/.local/share/dazi/default.txt"))) ||
            !QFileInfo::exists(path(QStringLiteral("home/.local/share/dazi/default.txt"))));
    const ProgramFolder::Result second = ProgramFolder::prepare(installedLocations());
    QVERIFY(!second.ok);
    QVERIFY2(second.error.contains(path(QStringLiteral("usr/share/dazi/default.txt"))),
             qPrintable(second.error));
}

void ProgramFolderTest::sharedFolderStaysWritableForItsGroup() {
    install();
    // This mask takes the group's write permission away from new files, so where the checks below
    // find it, prepare must have seen to it.
    const mode_t savedMask = ::umask(022);
    const QString shared = path(QStringLiteral("srv/dazi"));
    QVERIFY(QDir().mkpath(shared));
    // Set with chmod because mkpath is subject to the mask. In 02775 the leading 2 makes new
    // entries inherit the folder's group, and 775 lets that group write.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02775) == 0);
    // A file this account made there before, with the mode of a shipped file.
    writeBytes(shared + QStringLiteral("/denglu.txt"), "before");
    // 0644 gives the group no write permission, so prepare has to add it to a file that already
    // exists.
    QVERIFY(::chmod(QFile::encodeName(shared + QStringLiteral("/denglu.txt")).constData(), 0644) ==
            0);
    ProgramFolder::Locations locations = installedLocations();
    locations.chosen = shared;
    const ProgramFolder::Result result = ProgramFolder::prepare(locations);
    // umask returns the mask it replaces, so this call both reads what prepare left behind and
    // restores the test's own mask before a check can fail.
    const mode_t maskAfter = ::umask(savedMask);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.shared);
    // With the mask 022 this would be 020. The bit must be clear, so that files the program makes
    // later are writable for the group as well.
    QCOMPARE(maskAfter & S_IWGRP, mode_t(0));
    // Copied files, the older file, the stamp, the databases and the folders. The databases must
    // already exist after prepare, since stat fails on a missing name.
    for (const char* file :
         {"default.txt", "qvsource/练习一.txt", "pictures/logo.jpg", "denglu.txt", ".dazi-shipped",
          "practice.sqlite", "qv30cj/results.sqlite", "qv30cj", "qv30cj/cj", "qvsource"}) {
        struct stat status {};
        const QString name = shared + u'/' + QString::fromUtf8(file);
        QVERIFY2(::stat(QFile::encodeName(name).constData(), &status) == 0, file);
        QVERIFY2((status.st_mode & S_IWGRP) != 0, file);
    }
    // A folder of one's own stays as the umask has it.
    const ProgramFolder::Result own = ProgramFolder::prepare(installedLocations());
    ::umask(savedMask);
    QVERIFY(own.ok);
    QVERIFY(!own.shared);
    // The databases are made in advance only in a shared folder.
    QVERIFY(!QFileInfo::exists(own.folder + QStringLiteral("/practice.sqlite")));
}

void ProgramFolderTest::chosenFolderIsLaidOutWhenInstalled() {
    install();
    ProgramFolder::Locations locations = installedLocations();
    // The folder does not exist yet, and neither does its parent; prepare must make both.
    locations.chosen = path(QStringLiteral("shared/dazi"));
    const ProgramFolder::Result result = ProgramFolder::prepare(locations);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.folder, path(QStringLiteral("shared/dazi")));
    QCOMPARE(readBytes(path(QStringLiteral("shared/dazi/wbhelp.txt"))), QByteArray("table v1"));
    // Choosing a folder replaces the per-user one, which must not be made as well.
    QVERIFY(!QFileInfo::exists(locations.perUser));
}

void ProgramFolderTest::chosenFolderWithoutInstallationMustBeReady() {
    // The shipped folder stays unset and nothing is installed, so prepare has no files with which
    // to fill the chosen folder.
    ProgramFolder::Locations locations;
    locations.executable = path(QStringLiteral("bin"));
    locations.chosen = path(QStringLiteral("empty"));
    const ProgramFolder::Result result = ProgramFolder::prepare(locations);
    QVERIFY(!result.ok);
    // The message names the folder that was chosen and says that it is not a program folder.
    QVERIFY2(result.error.contains(path(QStringLiteral("empty"))), qPrintable(result.error));
    QVERIFY2(result.error.contains(QStringLiteral("这不是打字的程序文件夹")),
             qPrintable(result.error));
}

void ProgramFolderTest::folderThatCannotBeMadeIsNamedWithItsReason() {
    install();
    // A plain file sits where a parent folder is needed, so making the folder below it fails for
    // every account, the superuser included.
    writeBytes(path(QStringLiteral("home/.local/share")), "a file where a folder belongs");
    const ProgramFolder::Result result = ProgramFolder::prepare(installedLocations());
    QVERIFY(!result.ok);
    // The message names the folder that was wanted, and the reason speaks of the file in its way.
    QCOMPARE(result.error,
             QStringLiteral("无法使用程序文件夹“%1”：无法建立这个文件夹（路径上已有一个同名的文件，"
                            "而不是文件夹）。")
                 .arg(path(QStringLiteral("home/.local/share/dazi"))));
}

void ProgramFolderTest::unwritableFolderIsRefused() {
    if (::geteuid() == 0) {
        QSKIP(
            "the superuser may write anywhere; the installed-program test covers this as an "
            "ordinary user");
    }
    install();
    QVERIFY(QDir().mkpath(path(QStringLiteral("locked/dazi"))));
    // The folder can be listed and entered but not written to, so it exists and fails only when a
    // file is to be made in it.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("locked/dazi")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ProgramFolder::Locations locations = installedLocations();
    locations.perUser = path(QStringLiteral("locked/dazi"));
    const ProgramFolder::Result result = ProgramFolder::prepare(locations);
    // Write permission is given back before the checks, so that cleanup finds an ordinary folder
    // even when one of them fails.
    QFile::setPermissions(path(QStringLiteral("locked/dazi")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!result.ok);
    QCOMPARE(result.error,
             QStringLiteral("无法使用程序文件夹“%1”：无法在其中写入文件（没有写入的权限）。")
                 .arg(path(QStringLiteral("locked/dazi"))));
}

void ProgramFolderTest::nothingFoundIsExplained() {
    // Nothing is chosen, nothing is shipped, and the executable's folder holds no program files.
    ProgramFolder::Locations locations;
    locations.executable = path(QStringLiteral("bin"));
    locations.perUser = path(QStringLiteral("home/.local/share/dazi"));
    const ProgramFolder::Result result = ProgramFolder::prepare(locations);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(QStringLiteral("找不到打字的程序文件")),
             qPrintable(result.error));
    // The message names the place where an installation would have been, worked out from the
    // executable: bin leads to share/dazi.
    QVERIFY(result.error.contains(path(QStringLiteral("share/dazi"))));
    // A failed search must not leave an empty per-user folder behind.
    QVERIFY(!QFileInfo::exists(locations.perUser));
}

// Makes a QCoreApplication only, so these tests run on a machine without a display.
QTEST_GUILESS_MAIN(ProgramFolderTest)
#include "program_folder_test.moc"
