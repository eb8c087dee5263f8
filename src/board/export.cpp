// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/export.h"

#include <xlsxwriter.h>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/gbk.h"

namespace dazi::board {

namespace {

bool startsLikeAFormula(QByteArrayView field) {
    return !field.isEmpty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' ||
                                field[0] == '@' || field[0] == '\t' || field[0] == '\r');
}

QByteArray csvField(QByteArray field, bool text) {
    if (text && startsLikeAFormula(field)) {
        field.prepend('\'');
    }
    // Quoted too where a field holds a separator other than the comma that importers are often
    // told to split on (a tab, a semicolon): unquoted, what follows it would become a cell of
    // its own, and the formula guard above would not reach it.
    const bool quote = field.contains(',') || field.contains(';') || field.contains('\t') ||
                       field.contains('"') || field.contains('\n') || field.contains('\r') ||
                       field.startsWith(' ') || field.endsWith(' ');
    if (!quote) {
        return field;
    }
    field.replace("\"", "\"\"");
    return '"' + field + '"';
}

// XML 1.0, which a workbook is made of, has no place for most control characters.
QString forXml(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            c = QChar::ReplacementCharacter;
        }
    }
    // The longest text a cell can hold.
    return text.left(32767);
}

// Always as a string: a name never becomes a formula or a number.
void writeText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const QString& text,
               lxw_format* format) {
    const QByteArray utf8 = forXml(text).toUtf8();
    worksheet_write_string(sheet, row, column, utf8.constData(), format);
}

// Finishes a workbook written to file's new file and puts it in the old one's place.
bool closeWorkbook(lxw_workbook* workbook, ReplacementFile& file, QString* error) {
    errno = 0;
    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        // The library's word says which step failed; the system's, when it left one, says why.
        QString reason = QString::fromUtf8(lxw_strerror(result));
        if (errno != 0) {
            reason += QStringLiteral("（%1）").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        const QString message = file.fail(reason);
        if (error) {
            *error = message;
        }
        return false;
    }
    return file.commit(error);
}

// A workbook on the new file of a replacement, or null with the reason in *error.
lxw_workbook* newWorkbook(ReplacementFile& file, QString* error) {
    if (!file.open(error)) {
        return nullptr;
    }
    const QByteArray fileName = QFile::encodeName(file.temporaryPath());
    lxw_workbook* workbook = workbook_new(fileName.constData());
    if (!workbook && error) {
        *error = file.fail(QStringLiteral("无法建立文件"));
    }
    return workbook;
}

// The field of exportFields() that holds a line that could not be read, as the student sent it.
constexpr int kUnreadLineField = 9;

QString timeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

std::vector<BoardStudent> exportOrder(const std::vector<BoardStudent>& students) {
    std::vector<BoardStudent> ordered = students;
    // Readable figures first, then the reports that could not be read, then the absent.
    const auto group = [](const BoardStudent& student) {
        return student.figures ? 0 : student.reports > 0 ? 1 : 2;
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&group](const BoardStudent& a, const BoardStudent& b) {
                         if (group(a) != group(b)) {
                             return group(a) < group(b);
                         }
                         if (a.figures && a.figures->charsPerMinute != b.figures->charsPerMinute) {
                             return a.figures->charsPerMinute > b.figures->charsPerMinute;
                         }
                         return a.key < b.key;
                     });
    return ordered;
}

QStringList exportCaptions() {
    return {QStringLiteral("姓名"),      QStringLiteral("班级"),
            QStringLiteral("正确字节"),  QStringLiteral("用时（秒）"),
            QStringLiteral("字符/分钟"), QStringLiteral("汉字/分钟"),
            QStringLiteral("最后报告"),  QStringLiteral("报告次数"),
            QStringLiteral("状态"),      QStringLiteral("无法识别的报告"),
            QStringLiteral("可信"),      QStringLiteral("可疑原因"),
            QStringLiteral("击键"),      QStringLiteral("码长"),
            QStringLiteral("回改"),      QStringLiteral("学号")};
}

QStringList exportFields(const BoardStudent& student) {
    const results::ReportFigures* f = student.figures ? &*student.figures : nullptr;
    auto number = [f](qint32 results::ReportFigures::*field) {
        return f ? QString::number(f->*field) : QString();
    };
    const results::TypingEvidence& evidence = student.trust.evidence;
    return {studentName(student), studentClass(student),
            number(&results::ReportFigures::correctBytes),
            number(&results::ReportFigures::elapsedSeconds),
            number(&results::ReportFigures::charsPerMinute),
            number(&results::ReportFigures::hanziPerMinute), timeText(student.lastReport),
            QString::number(student.reports), stateText(student), fromGbk(student.unreadLine),
            results::trustCellText(student.trust), student.trust.reasonText(),
            evidence.present ? QString::number(evidence.keysPerSecond(), 'f', 2) : QString(),
            evidence.present ? QString::number(evidence.keysPerCharacter(), 'f', 2) : QString(),
            evidence.present ? QString::number(evidence.charactersTakenBack) : QString(),
            // As the class list writes it: kept as text, leading zeros and all.
            student.listedNumber};
}

QByteArray boardCsv(const std::vector<BoardStudent>& students, CsvEncoding encoding) {
    const bool gbk = encoding == CsvEncoding::Gbk;
    auto encode = [gbk](const QString& text) { return gbk ? toGbk(text) : text.toUtf8(); };
    QByteArray csv;
    if (!gbk) {
        csv.append("\xEF\xBB\xBF");
    }
    const QStringList captions = exportCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        csv.append(i ? "," : "");
        csv.append(csvField(encode(captions[i]), true));
    }
    csv.append("\r\n");
    for (const BoardStudent& student : exportOrder(students)) {
        const QStringList fields = exportFields(student);
        for (int i = 0; i < fields.size(); ++i) {
            QByteArray field = encode(fields[i]);
            // The GBK file keeps the bytes the student machine sent, even where they are not
            // whole GBK characters.
            if (gbk && i == 0 && (student.figures || student.listedName.isEmpty())) {
                field = student.figures ? student.figures->name : student.key.trimmed();
            } else if (gbk && i == 1 && student.figures) {
                field = student.figures->className;
            } else if (gbk && i == kUnreadLineField) {
                field = student.unreadLine;
            }
            const bool text = i <= 1 || i >= 6;
            csv.append(i ? "," : "");
            csv.append(csvField(field, text));
        }
        csv.append("\r\n");
    }
    return csv;
}

bool writeBoardCsv(const QString& path, const std::vector<BoardStudent>& students,
                   CsvEncoding encoding, QString* error) {
    // Through a new file that replaces the old one only once it is whole.
    return writeFile(path, boardCsv(students, encoding), error);
}

bool writeBoardXlsx(const QString& path, const std::vector<BoardStudent>& students,
                    const ClassFigures& figures, const QString& title, QString* error) {
    // The workbook is written to a new file of its own, which takes the old file's place only
    // once the library has finished it without an error.
    ReplacementFile file(path);
    lxw_workbook* workbook = newWorkbook(file, error);
    if (!workbook) {
        return false;
    }
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);

    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "成绩");
    const QStringList captions = exportCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        writeText(sheet, 0, static_cast<lxw_col_t>(i), captions[i], bold);
    }
    lxw_row_t row = 1;
    for (const BoardStudent& student : exportOrder(students)) {
        const QStringList fields = exportFields(student);
        for (int i = 0; i < fields.size(); ++i) {
            const auto column = static_cast<lxw_col_t>(i);
            const bool number = (i >= 2 && i <= 5) || i == 7;
            if (number && !fields[i].isEmpty()) {
                worksheet_write_number(sheet, row, column, fields[i].toDouble(), nullptr);
            } else if (!fields[i].isEmpty()) {
                writeText(sheet, row, column, fields[i], nullptr);
            }
        }
        ++row;
    }

    lxw_worksheet* summary = workbook_add_worksheet(workbook, "班级");
    writeText(summary, 0, 0, title, bold);
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("学生人数"), QString::number(figures.students)},
        {QStringLiteral("速度中位数（字符/分钟）"), QString::number(figures.medianCharsPerMinute)},
        {QStringLiteral("平均速度（字符/分钟）"),
         QString::number(figures.meanCharsPerMinute, 'f', 1)},
        {QStringLiteral("最快"), fromGbk(figures.fastestName)},
        {QStringLiteral("最快速度（字符/分钟）"), QString::number(figures.fastestCharsPerMinute)},
        {QStringLiteral("未到人数"), QString::number(figures.absent)},
        {QStringLiteral("名单外人数"), QString::number(figures.unlisted)},
    };
    lxw_row_t summaryRow = 2;
    for (const auto& [caption, value] : lines) {
        writeText(summary, summaryRow, 0, caption, nullptr);
        writeText(summary, summaryRow, 1, value, nullptr);
        ++summaryRow;
    }

    return closeWorkbook(workbook, file, error);
}

QByteArray tableCsv(const ExportTable& table, CsvEncoding encoding) {
    const bool gbk = encoding == CsvEncoding::Gbk;
    auto encode = [gbk](const QString& text) { return gbk ? toGbk(text) : text.toUtf8(); };
    QByteArray csv;
    if (!gbk) {
        csv.append("\xEF\xBB\xBF");
    }
    const auto line = [&](const QStringList& fields, bool captions) {
        for (int i = 0; i < fields.size(); ++i) {
            csv.append(i ? "," : "");
            csv.append(csvField(encode(fields[i]), captions || !table.numberColumns.contains(i)));
        }
        csv.append("\r\n");
    };
    line(table.captions, true);
    for (const QStringList& row : table.rows) {
        line(row, false);
    }
    return csv;
}

bool writeTableCsv(const QString& path, const ExportTable& table, CsvEncoding encoding,
                   QString* error) {
    return writeFile(path, tableCsv(table, encoding), error);
}

bool writeTableXlsx(const QString& path, const ExportTable& table, QString* error) {
    ReplacementFile file(path);
    lxw_workbook* workbook = newWorkbook(file, error);
    if (!workbook) {
        return false;
    }
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    const QByteArray sheetName = table.sheet.left(31).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.constData());
    for (int i = 0; i < table.captions.size(); ++i) {
        writeText(sheet, 0, static_cast<lxw_col_t>(i), table.captions[i], bold);
    }
    lxw_row_t row = 1;
    for (const QStringList& fields : table.rows) {
        for (int i = 0; i < fields.size(); ++i) {
            const auto column = static_cast<lxw_col_t>(i);
            bool isNumber = false;
            const double value = fields[i].toDouble(&isNumber);
            if (table.numberColumns.contains(i) && isNumber) {
                worksheet_write_number(sheet, row, column, value, nullptr);
            } else if (!fields[i].isEmpty()) {
                writeText(sheet, row, column, fields[i], nullptr);
            }
        }
        ++row;
    }
    return closeWorkbook(workbook, file, error);
}

}  // namespace dazi::board
