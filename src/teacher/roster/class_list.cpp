#include "teacher/roster/class_list.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"

namespace dazi::teacher {

namespace {

// A list of a few hundred students is a few kilobytes; anything near these sizes is another kind
// of file, and reading it whole would only cost memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
constexpr zip_uint64_t kMaxPartBytes = 64 * 1024 * 1024;
// Columns beyond this are never a name or a class.
constexpr int kMaxColumns = 256;

// One row of the table as read, numbered as the teacher sees it (the line of the CSV file, the row
// of the sheet), for the messages.
struct Row {
    int number = 0;
    QStringList cells;
};

// What went wrong, without the file's name, which the caller adds.
struct Problem {
    QString text;
};

ClassListReading failure(const QString& fileName, const QString& problem) {
    ClassListReading reading;
    reading.error = QStringLiteral("无法导入名单“%1”：%2。").arg(fileName, problem);
    return reading;
}

// The header's words for the two columns, compared without blanks, marks of a required field,
// a trailing colon, remarks in brackets or case.
QString headerWord(QString header) {
    static const QRegularExpression remark(QStringLiteral("[（(][^）)]*[）)]"));
    header.remove(remark);
    QString word;
    for (const QChar c : std::as_const(header)) {
        if (!c.isSpace() && c != u'*' && c != u'＊' && c != u':' && c != u'：') {
            word += c;
        }
    }
    return word.toCaseFolded();
}

bool isNameHeader(const QString& header) {
    static const QSet<QString> words = {
        QStringLiteral("姓名"),     QStringLiteral("名字"),        QStringLiteral("学生姓名"),
        QStringLiteral("学生名字"), QStringLiteral("学生"),        QStringLiteral("name"),
        QStringLiteral("student"),  QStringLiteral("studentname"), QStringLiteral("fullname"),
    };
    return words.contains(headerWord(header));
}

bool isClassHeader(const QString& header) {
    static const QSet<QString> words = {
        QStringLiteral("班级"),     QStringLiteral("班"),        QStringLiteral("班别"),
        QStringLiteral("班级名称"), QStringLiteral("所在班级"),  QStringLiteral("行政班"),
        QStringLiteral("class"),    QStringLiteral("classname"),
    };
    return words.contains(headerWord(header));
}

bool isBlank(const QStringList& cells) {
    return std::all_of(cells.begin(), cells.end(),
                       [](const QString& cell) { return cell.trimmed().isEmpty(); });
}

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
}

// The students of a table whose first row that is not blank is the header.
std::variant<std::vector<results::ClassListEntry>, Problem> entriesOf(const QList<Row>& rows) {
    auto header =
        std::find_if(rows.begin(), rows.end(), [](const Row& row) { return !isBlank(row.cells); });
    if (header == rows.end()) {
        return Problem{QStringLiteral("文件里没有内容")};
    }
    const auto nameColumn = std::find_if(header->cells.begin(), header->cells.end(), isNameHeader);
    const auto classColumn =
        std::find_if(header->cells.begin(), header->cells.end(), isClassHeader);
    if (nameColumn == header->cells.end()) {
        return Problem{
            QStringLiteral("表头（第 %1 行）里没有姓名列，应有一列名为“姓名”、“名字”或“name”")
                .arg(header->number)};
    }
    if (classColumn == header->cells.end()) {
        return Problem{
            QStringLiteral("表头（第 %1 行）里没有班级列，应有一列名为“班级”、“班”或“class”")
                .arg(header->number)};
    }
    const auto name = nameColumn - header->cells.begin();
    const auto className = classColumn - header->cells.begin();

    std::vector<results::ClassListEntry> entries;
    QSet<QString> seen;
    for (auto row = header + 1; row != rows.end(); ++row) {
        results::ClassListEntry entry{row->cells.value(name).trimmed(),
                                      row->cells.value(className).trimmed()};
        if (entry.name.isEmpty() && entry.className.isEmpty()) {
            continue;
        }
        if (entry.className.isEmpty()) {
            return Problem{
                QStringLiteral("第 %1 行有姓名“%2”，却没有班级").arg(row->number).arg(entry.name)};
        }
        if (entry.name.isEmpty()) {
            return Problem{QStringLiteral("第 %1 行有班级“%2”，却没有姓名")
                               .arg(row->number)
                               .arg(entry.className)};
        }
        if (hasControlCharacter(entry.name) || hasControlCharacter(entry.className)) {
            return Problem{
                QStringLiteral("第 %1 行的姓名或班级里有换行或其他控制字符，登录时无法输入")
                    .arg(row->number)};
        }
        // The same student twice is one student.
        if (!seen.contains(entry.name + QChar(0x1F) + entry.className)) {
            seen.insert(entry.name + QChar(0x1F) + entry.className);
            entries.push_back(std::move(entry));
        }
    }
    if (entries.empty()) {
        return Problem{QStringLiteral("表头之后没有学生")};
    }
    return entries;
}

ClassListReading readingOf(const QList<Row>& rows, const QString& fileName) {
    auto entries = entriesOf(rows);
    if (const auto* problem = std::get_if<Problem>(&entries)) {
        return failure(fileName, problem->text);
    }
    ClassListReading reading;
    reading.entries = std::move(std::get<std::vector<results::ClassListEntry>>(entries));
    return reading;
}

// ---- CSV

// The text of a CSV file: UTF-8 with its mark, UTF-16 with its mark, UTF-8 that decodes without
// an error, and else GBK, the encoding of Chinese spreadsheet programs' "CSV".
std::variant<QString, Problem> decodedText(const QByteArray& bytes) {
    auto decode = [](QStringConverter::Encoding encoding,
                     QByteArrayView data) -> std::optional<QString> {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(data);
        if (decoder.hasError()) {
            return std::nullopt;
        }
        return text;
    };
    const QByteArrayView data(bytes);
    std::optional<QString> text;
    if (data.startsWith("\xEF\xBB\xBF")) {
        text = decode(QStringConverter::Utf8, data.sliced(3));
        if (!text) {
            return Problem{QStringLiteral("文件标明是 UTF-8 编码，内容却不是有效的 UTF-8")};
        }
    } else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        text = decode(data[0] == '\xFF' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                      data.sliced(2));
        if (!text) {
            return Problem{QStringLiteral("文件标明是 UTF-16 编码，内容却不是有效的 UTF-16")};
        }
    } else if (!(text = decode(QStringConverter::Utf8, data))) {
        QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
        QString decoded = gbk.decode(data);
        if (gbk.hasError()) {
            return Problem{QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码的文本")};
        }
        text = std::move(decoded);
    }
    if (text->contains(QChar(0))) {
        return Problem{QStringLiteral("这不是文本文件，也不是 Excel 工作簿（.xlsx）")};
    }
    return *std::move(text);
}

// Comma-separated, unless the header holds no comma but tabs or semicolons, as some programs
// write.
QChar separatorOf(const QString& text) {
    qsizetype end = text.indexOf(u'\n');
    const QStringView first = QStringView(text).first(end < 0 ? text.size() : end);
    for (const QChar separator : {QChar(u','), QChar(u'\t'), QChar(u';')}) {
        if (first.contains(separator)) {
            return separator;
        }
    }
    return u',';
}

// Fields are separated by the separator and may be quoted; a quoted field holds separators, line
// breaks and doubled quotes. A quote inside an unquoted field is a character like any other.
std::variant<QList<Row>, Problem> csvRows(const QString& text) {
    const QChar separator = separatorOf(text);
    QList<Row> rows;
    Row row{1, {}};
    QString field;
    int line = 1;
    bool fieldStart = true;
    bool quoted = false;
    int quoteLine = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < size && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                line += c == u'\n' ? 1 : 0;
                field += c;
            }
            continue;
        }
        if (c == u'"' && fieldStart) {
            quoted = true;
            quoteLine = line;
            fieldStart = false;
        } else if (c == separator) {
            row.cells << std::exchange(field, QString());
            fieldStart = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
                ++i;
            }
            row.cells << std::exchange(field, QString());
            rows << std::exchange(row, Row{++line, {}});
            fieldStart = true;
            if (rows.size() > kMaxClassListRows + 1) {
                return Problem{
                    QStringLiteral("超过 %1 行，不是一份班级名单").arg(kMaxClassListRows)};
            }
        } else {
            field += c;
            fieldStart = false;
        }
    }
    if (quoted) {
        return Problem{QStringLiteral("第 %1 行的引号没有配对").arg(quoteLine)};
    }
    if (!field.isEmpty() || !row.cells.isEmpty()) {
        row.cells << field;
        rows << row;
    }
    return rows;
}

// ---- XLSX

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// A part of the workbook, or nothing when the workbook has no such part.
std::variant<std::optional<QByteArray>, Problem> zipPart(zip_t* archive, const QString& name) {
    const QByteArray entry = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, entry.constData(), 0, &stat) != 0) {
        return std::optional<QByteArray>();
    }
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxPartBytes) {
        return Problem{QStringLiteral("工作簿的“%1”部分太大").arg(name)};
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen(archive, entry.constData(), 0));
    if (!file) {
        return Problem{QStringLiteral("无法解压工作簿的“%1”部分（%2）")
                           .arg(name, QString::fromLocal8Bit(zip_strerror(archive)))};
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const zip_int64_t read = zip_fread(file.get(), buffer, sizeof buffer);
        if (read < 0) {
            return Problem{QStringLiteral("无法解压工作簿的“%1”部分（%2）")
                               .arg(name, QString::fromLocal8Bit(
                                              zip_error_strerror(zip_file_get_error(file.get()))))};
        }
        if (read == 0) {
            break;
        }
        // The size in the directory may lie; what is unpacked is what counts.
        if (static_cast<zip_uint64_t>(bytes.size()) + static_cast<zip_uint64_t>(read) >
            kMaxPartBytes) {
            return Problem{QStringLiteral("工作簿的“%1”部分太大").arg(name)};
        }
        bytes.append(buffer, static_cast<qsizetype>(read));
    }
    return std::optional<QByteArray>(std::move(bytes));
}

QString xmlProblem(const QString& part, const QXmlStreamReader& xml) {
    return QStringLiteral("工作簿的“%1”部分已损坏（第 %2 行：%3）")
        .arg(part)
        .arg(xml.lineNumber())
        .arg(xml.errorString());
}

QString attribute(const QXmlStreamReader& xml, QStringView name) {
    // By local name: the prefixes of the namespaces differ between the programs that write them.
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        if (attribute.name() == name) {
            return attribute.value().toString();
        }
    }
    return {};
}

// The text of a shared or inline string (<si>, <is>): its plain text or its runs, without the
// phonetic guides that East Asian spreadsheets keep beside a text.
QString richText(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr") {
                xml.skipCurrentElement();
            } else if (xml.name() == u"t") {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else {
                ++depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return text;
}

std::variant<QStringList, Problem> sharedStrings(const QByteArray& xmlText) {
    QStringList strings;
    QXmlStreamReader xml(xmlText);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            strings << richText(xml);
        }
    }
    if (xml.hasError()) {
        return Problem{xmlProblem(QStringLiteral("xl/sharedStrings.xml"), xml)};
    }
    return strings;
}

// "C12" as column 2 (from 0) and row 12; nothing for what is not a cell reference.
std::optional<std::pair<int, int>> cellReference(QStringView reference) {
    qsizetype i = 0;
    qint64 column = 0;
    while (i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z') {
        column = column * 26 + (reference[i].unicode() - u'A' + 1);
        if (column > 16384) {
            return std::nullopt;
        }
        ++i;
    }
    bool ok = false;
    const int row = reference.sliced(i).toInt(&ok);
    if (i == 0 || !ok || row < 1) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(column - 1), row};
}

// A number as a person typed it: 3, not 3.0000000000000004 or 3E+0.
QString numberText(const QString& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok && std::isfinite(number) && std::fabs(number) < 1e15 && number == std::floor(number)) {
        return QString::number(static_cast<qint64>(number));
    }
    return value;
}

struct Merge {
    int firstColumn, firstRow, lastColumn, lastRow;
};

// The cells of a worksheet, by row. A value that a range of merged cells shows once (a class
// written once beside all its students) is given to every cell of the range.
std::variant<QList<Row>, Problem> sheetRows(const QByteArray& xmlText, const QString& part,
                                            const QStringList& strings) {
    std::map<int, QStringList> rows;
    std::vector<Merge> merges;
    QXmlStreamReader xml(xmlText);
    int rowNumber = 0;
    int column = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"row") {
            bool ok = false;
            const int number = attribute(xml, u"r").toInt(&ok);
            rowNumber = ok && number > rowNumber ? number : rowNumber + 1;
            column = 0;
        } else if (xml.name() == u"c") {
            if (const auto reference = cellReference(attribute(xml, u"r"))) {
                column = reference->first;
            }
            const QString type = attribute(xml, u"t");
            QString value;
            QString inlineText;
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    if (xml.name() == u"v") {
                        value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    } else if (xml.name() == u"is") {
                        inlineText = richText(xml);
                    } else {
                        xml.skipCurrentElement();
                    }
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            if (xml.hasError()) {
                break;
            }
            QString text;
            if (type == u"s") {
                bool ok = false;
                const int index = value.trimmed().toInt(&ok);
                if (!ok || index < 0 || index >= strings.size()) {
                    return Problem{QStringLiteral("工作表第 %1 行引用了不存在的文字（%2）")
                                       .arg(rowNumber)
                                       .arg(value)};
                }
                text = strings[index];
            } else if (type == u"inlineStr") {
                text = inlineText;
            } else if (type == u"b") {
                text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == u"str" || type == u"e") {
                text = value;
            } else {
                text = numberText(value);
            }
            if (column < kMaxColumns && !text.isEmpty()) {
                if (rows.size() > static_cast<std::size_t>(kMaxClassListRows) + 1) {
                    return Problem{
                        QStringLiteral("超过 %1 行，不是一份班级名单").arg(kMaxClassListRows)};
                }
                QStringList& cells = rows[rowNumber];
                while (cells.size() <= column) {
                    cells << QString();
                }
                cells[column] = text;
            }
            ++column;
        } else if (xml.name() == u"mergeCell") {
            const QStringList corners = attribute(xml, u"ref").split(u':');
            if (corners.size() == 2) {
                const auto first = cellReference(corners[0]);
                const auto last = cellReference(corners[1]);
                if (first && last && first->first <= last->first && first->second <= last->second) {
                    merges.push_back({first->first, first->second,
                                      std::min(last->first, kMaxColumns - 1),
                                      std::min(last->second, first->second + kMaxClassListRows)});
                }
            }
        }
    }
    if (xml.hasError()) {
        return Problem{xmlProblem(part, xml)};
    }
    for (const Merge& merge : merges) {
        const auto top = rows.find(merge.firstRow);
        if (top == rows.end() || top->second.value(merge.firstColumn).isEmpty()) {
            continue;
        }
        const QString value = top->second.value(merge.firstColumn);
        for (int row = merge.firstRow; row <= merge.lastRow; ++row) {
            QStringList& cells = rows[row];
            for (int c = merge.firstColumn; c <= merge.lastColumn; ++c) {
                while (cells.size() <= c) {
                    cells << QString();
                }
                if (cells[c].isEmpty()) {
                    cells[c] = value;
                }
            }
        }
        if (rows.size() > static_cast<std::size_t>(kMaxClassListRows) + 1) {
            return Problem{QStringLiteral("超过 %1 行，不是一份班级名单").arg(kMaxClassListRows)};
        }
    }
    QList<Row> list;
    for (auto& [number, cells] : rows) {
        list.append(Row{number, std::move(cells)});
    }
    return list;
}

struct Sheet {
    QString name;
    QString part;
};

// The visible sheets of the workbook in their order, with the parts that hold them.
std::variant<std::vector<Sheet>, Problem> sheetsOf(const QByteArray& workbook,
                                                   const std::optional<QByteArray>& relations) {
    std::map<QString, QString> targets;
    if (relations) {
        QXmlStreamReader xml(*relations);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
                targets[attribute(xml, u"Id")] = attribute(xml, u"Target");
            }
        }
        if (xml.hasError()) {
            return Problem{xmlProblem(QStringLiteral("xl/_rels/workbook.xml.rels"), xml)};
        }
    }
    std::vector<Sheet> sheets;
    QXmlStreamReader xml(workbook);
    int position = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet") {
            continue;
        }
        ++position;
        const QString state = attribute(xml, u"state");
        if (state == u"hidden" || state == u"veryHidden") {
            continue;
        }
        QString target = targets[attribute(xml, u"id")];
        if (target.isEmpty()) {
            target = QStringLiteral("worksheets/sheet%1.xml").arg(position);
        }
        // Targets are relative to the folder of the workbook part, or absolute in the package.
        const QString part =
            target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
        sheets.push_back({attribute(xml, u"name"), QDir::cleanPath(part)});
    }
    if (xml.hasError()) {
        return Problem{xmlProblem(QStringLiteral("xl/workbook.xml"), xml)};
    }
    if (sheets.empty()) {
        return Problem{QStringLiteral("工作簿里没有可见的工作表")};
    }
    return sheets;
}

ClassListReading readClassListXlsx(const QByteArray& workbookFile, const QString& fileName) {
    const auto cannotOpen = [&](zip_error_t* error) {
        return failure(fileName, QStringLiteral("它像是 Excel 工作簿（.xlsx），却无法打开（%1）")
                                     .arg(QString::fromLocal8Bit(zip_error_strerror(error))));
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        workbookFile.constData(), static_cast<zip_uint64_t>(workbookFile.size()), 0, &error);
    if (!source) {
        ClassListReading reading = cannotOpen(&error);
        zip_error_fini(&error);
        return reading;
    }
    // The archive takes the source when it opens; until then it is ours to free.
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        ClassListReading reading = cannotOpen(&error);
        zip_error_fini(&error);
        return reading;
    }
    zip_error_fini(&error);
    auto part = [&](const QString& name) { return zipPart(archive.get(), name); };
    auto workbook = part(QStringLiteral("xl/workbook.xml"));
    if (const auto* problem = std::get_if<Problem>(&workbook)) {
        return failure(fileName, problem->text);
    }
    if (!std::get<0>(workbook)) {
        return failure(fileName,
                       QStringLiteral("这不是 Excel 工作簿（.xlsx），缺少 xl/workbook.xml"));
    }
    auto relations = part(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (const auto* problem = std::get_if<Problem>(&relations)) {
        return failure(fileName, problem->text);
    }
    auto sheets = sheetsOf(*std::get<0>(workbook), std::get<0>(relations));
    if (const auto* problem = std::get_if<Problem>(&sheets)) {
        return failure(fileName, problem->text);
    }
    QStringList strings;
    auto shared = part(QStringLiteral("xl/sharedStrings.xml"));
    if (const auto* problem = std::get_if<Problem>(&shared)) {
        return failure(fileName, problem->text);
    }
    if (const auto& bytes = std::get<0>(shared)) {
        auto read = sharedStrings(*bytes);
        if (const auto* problem = std::get_if<Problem>(&read)) {
            return failure(fileName, problem->text);
        }
        strings = std::get<QStringList>(std::move(read));
    }

    // The list is on the first sheet that has the two columns; a workbook may begin with a
    // cover sheet.
    QString firstProblem;
    for (const Sheet& sheet : std::get<std::vector<Sheet>>(sheets)) {
        auto bytes = part(sheet.part);
        QString problem;
        if (const auto* failed = std::get_if<Problem>(&bytes)) {
            problem = failed->text;
        } else if (!std::get<0>(bytes)) {
            problem = QStringLiteral("工作簿缺少“%1”部分").arg(sheet.part);
        } else {
            auto rows = sheetRows(*std::get<0>(bytes), sheet.part, strings);
            if (const auto* unreadable = std::get_if<Problem>(&rows)) {
                problem = unreadable->text;
            } else {
                auto entries = entriesOf(std::get<QList<Row>>(rows));
                if (auto* found = std::get_if<std::vector<results::ClassListEntry>>(&entries)) {
                    ClassListReading reading;
                    reading.entries = std::move(*found);
                    return reading;
                }
                problem = std::get<Problem>(entries).text;
            }
        }
        if (firstProblem.isEmpty()) {
            firstProblem = QStringLiteral("工作表“%1”：%2").arg(sheet.name, problem);
        }
    }
    return failure(fileName, firstProblem);
}

}  // namespace

ClassListReading readClassListCsv(const QByteArray& bytes, const QString& fileName) {
    auto text = decodedText(bytes);
    if (const auto* problem = std::get_if<Problem>(&text)) {
        return failure(fileName, problem->text);
    }
    auto rows = csvRows(std::get<QString>(text));
    if (const auto* problem = std::get_if<Problem>(&rows)) {
        return failure(fileName, problem->text);
    }
    return readingOf(std::get<QList<Row>>(rows), fileName);
}

ClassListReading readClassList(const QString& path) {
    const QString fileName = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(fileName, file.errorString());
    }
    if (file.size() > kMaxFileBytes) {
        return failure(fileName, QStringLiteral("文件太大（超过 16 MB），不是一份班级名单"));
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return failure(fileName, file.errorString());
    }
    if (bytes.size() > kMaxFileBytes) {
        return failure(fileName, QStringLiteral("文件太大（超过 16 MB），不是一份班级名单"));
    }
    if (bytes.startsWith("PK\x03\x04")) {
        return readClassListXlsx(bytes, fileName);
    }
    if (bytes.startsWith("\xD0\xCF\x11\xE0")) {
        return failure(
            fileName,
            QStringLiteral("这是旧版 Excel 文件（.xls），请在 Excel 里另存为 .xlsx 或 CSV"));
    }
    return readClassListCsv(bytes, fileName);
}

}  // namespace dazi::teacher
