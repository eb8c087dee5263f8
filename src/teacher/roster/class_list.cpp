// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/roster/class_list.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"

namespace dazi::teacher {

namespace {

// The unpacked parts of a workbook: a sheet of the largest list is a few megabytes; the parts that
// only say which sheets there are, a few kilobytes.
constexpr zip_uint64_t kMaxPartBytes = 64 * 1024 * 1024;
constexpr qsizetype kMaxSmallPartBytes = 4 * 1024 * 1024;
// In the unpacked XML, the longest run of bytes between two marks ("<", ">"): a cell of the
// longest text, written out as character references at worst. A longer run is a cell beyond its
// bound, found before its text is read.
constexpr qint64 kMaxXmlRunBytes = 16 * qint64{kMaxClassListCellCharacters};
// The texts a workbook may share between its cells: one for every cell of the largest list.
constexpr qsizetype kMaxSharedStrings = qsizetype{kMaxClassListRows} * 64;
// Columns beyond this are never a name or a class.
constexpr int kMaxColumns = 256;
// The last row a sheet can have.
constexpr int kMaxSheetRow = 1'048'576;

// One row of the table as read, numbered as the teacher sees it (the line of the CSV file, the row
// of the sheet), for the messages.
struct Row {
    int number = 0;
    QStringList cells;
};

// What went wrong, without the file's name, which the caller adds; or that the reading was
// called off.
struct Problem {
    QString text;
    bool cancelled = false;
};

Problem cancelledProblem() {
    return Problem{QStringLiteral("已取消"), true};
}

bool isCancelled(const ClassListReadControl* control) {
    return control && control->cancel.load(std::memory_order_relaxed);
}

void tellProgress(ClassListReadControl* control, int permille) {
    if (control) {
        control->permille.store(std::clamp(permille, 0, 1000), std::memory_order_relaxed);
    }
}

void countMergeSteps(ClassListReadControl* control, qint64 steps) {
    if (control) {
        control->mergeSteps.fetch_add(steps, std::memory_order_relaxed);
    }
}

QString cellTooLong() {
    return QStringLiteral("有一格超过 %1 个字符（单元格长度的上限），不是一份班级名单")
        .arg(kMaxClassListCellCharacters);
}

QString tooManyRows() {
    return QStringLiteral("超过 %1 行（名单行数的上限），不是一份班级名单").arg(kMaxClassListRows);
}

ClassListReading failure(const QString& fileName, const QString& problem) {
    ClassListReading reading;
    reading.error = QStringLiteral("无法导入名单“%1”：%2。").arg(fileName, problem);
    return reading;
}

ClassListReading failure(const QString& fileName, const Problem& problem) {
    if (problem.cancelled) {
        ClassListReading reading;
        reading.cancelled = true;
        reading.error = QStringLiteral("已取消导入名单“%1”。").arg(fileName);
        return reading;
    }
    return failure(fileName, problem.text);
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

bool isNumberHeader(const QString& header) {
    static const QSet<QString> words = {
        QStringLiteral("学号"),          QStringLiteral("学籍号"),    QStringLiteral("学生编号"),
        QStringLiteral("学生号"),        QStringLiteral("studentid"), QStringLiteral("studentno"),
        QStringLiteral("studentnumber"),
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
    // The student's number is kept where the list has it; it is not required.
    const auto numberColumn =
        std::find_if(header->cells.begin(), header->cells.end(), isNumberHeader);
    const qsizetype number =
        numberColumn == header->cells.end() ? -1 : numberColumn - header->cells.begin();

    std::vector<results::ClassListEntry> entries;
    QSet<QString> seen;
    for (auto row = header + 1; row != rows.end(); ++row) {
        results::ClassListEntry entry{row->cells.value(name).trimmed(),
                                      row->cells.value(className).trimmed(),
                                      number < 0 ? QString() : row->cells.value(number).trimmed()};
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
        for (const auto& [text, what] : {std::pair{&entry.name, QStringLiteral("姓名")},
                                         std::pair{&entry.className, QStringLiteral("班级")},
                                         std::pair{&entry.studentNumber, QStringLiteral("学号")}}) {
            if (text->size() > kMaxClassListNameCharacters) {
                return Problem{QStringLiteral("第 %1 行的%2有 %3 个字符，超过了 %4 个字符"
                                              "（姓名和班级长度的上限），不像真实的%2")
                                   .arg(row->number)
                                   .arg(what)
                                   .arg(text->size())
                                   .arg(kMaxClassListNameCharacters)};
            }
        }
        if (hasControlCharacter(entry.name) || hasControlCharacter(entry.className) ||
            hasControlCharacter(entry.studentNumber)) {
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
        return failure(fileName, *problem);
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
std::variant<QList<Row>, Problem> csvRows(const QString& text, ClassListReadControl* control) {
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
        if ((i & 0xFFFF) == 0) {
            if (isCancelled(control)) {
                return cancelledProblem();
            }
            tellProgress(control, static_cast<int>(100 + 800 * i / size));
        }
        if (field.size() > kMaxClassListCellCharacters) {
            return Problem{QStringLiteral("第 %1 行").arg(quoted ? quoteLine : line) +
                           cellTooLong()};
        }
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
            // Columns beyond the last that can be read are dropped as they come.
            if (row.cells.size() < kMaxColumns) {
                row.cells << std::exchange(field, QString());
            }
            field.clear();
            fieldStart = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
                ++i;
            }
            row.cells << std::exchange(field, QString());
            rows << std::exchange(row, Row{++line, {}});
            fieldStart = true;
            if (rows.size() > kMaxClassListRows + 1) {
                return Problem{tooManyRows()};
            }
        } else {
            field += c;
            fieldStart = false;
        }
    }
    if (field.size() > kMaxClassListCellCharacters) {
        return Problem{QStringLiteral("第 %1 行").arg(quoted ? quoteLine : line) + cellTooLong()};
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

QString tooLarge(const QString& name) {
    return QStringLiteral("工作簿的“%1”部分太大（解压后超过 %2 MB），不是一份班级名单")
        .arg(name)
        .arg(kMaxPartBytes / (1024 * 1024));
}

// A part of the workbook as the XML reader takes it, unpacked as it is read: its size, and the
// runs of bytes between the XML's marks, are held to their bounds before the text reaches the
// reader, and a cancel stops it. A read that fails leaves its problem here and reads as the end.
class ZipPartDevice final : public QIODevice {
  public:
    ZipPartDevice(zip_file_t* file, QString name, zip_uint64_t size, ClassListReadControl* control,
                  int fromPermille, int toPermille)
        : file_(file),
          name_(std::move(name)),
          size_(size),
          control_(control),
          from_(fromPermille),
          to_(toPermille) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    const std::optional<Problem>& problem() const { return problem_; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (problem_) {
            return -1;
        }
        if (isCancelled(control_)) {
            problem_ = cancelledProblem();
            return -1;
        }
        const zip_int64_t read = zip_fread(
            file_.get(), data, static_cast<zip_uint64_t>(std::min<qint64>(maxSize, 65536)));
        if (read < 0) {
            problem_ = Problem{QStringLiteral("无法解压工作簿的“%1”部分（%2）")
                                   .arg(name_, QString::fromLocal8Bit(zip_error_strerror(
                                                   zip_file_get_error(file_.get()))))};
            return -1;
        }
        // The size in the directory may lie; what is unpacked is what counts.
        unpacked_ += static_cast<zip_uint64_t>(read);
        if (unpacked_ > kMaxPartBytes) {
            problem_ = Problem{tooLarge(name_)};
            return -1;
        }
        for (zip_int64_t i = 0; i < read; ++i) {
            if (data[i] == '<' || data[i] == '>') {
                run_ = 0;
            } else if (++run_ > kMaxXmlRunBytes) {
                problem_ = Problem{QStringLiteral("工作簿的“%1”部分").arg(name_) + cellTooLong()};
                return -1;
            }
        }
        if (size_ > 0) {
            tellProgress(control_, from_ + static_cast<int>(
                                               (to_ - from_) *
                                               std::min<zip_uint64_t>(unpacked_, size_) / size_));
        }
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    QString name_;
    zip_uint64_t size_;
    zip_uint64_t unpacked_ = 0;
    qint64 run_ = 0;
    ClassListReadControl* control_;
    int from_;
    int to_;
    std::optional<Problem> problem_;
};

// A part of the workbook to be read as it unpacks, or nothing when the workbook has no such part.
std::variant<std::unique_ptr<ZipPartDevice>, Problem> openPart(zip_t* archive, const QString& name,
                                                               ClassListReadControl* control,
                                                               int fromPermille, int toPermille) {
    const QByteArray entry = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, entry.constData(), 0, &stat) != 0) {
        return std::unique_ptr<ZipPartDevice>();
    }
    const zip_uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    if (size > kMaxPartBytes) {
        return Problem{tooLarge(name)};
    }
    zip_file_t* file = zip_fopen(archive, entry.constData(), 0);
    if (!file) {
        return Problem{QStringLiteral("无法解压工作簿的“%1”部分（%2）")
                           .arg(name, QString::fromLocal8Bit(zip_strerror(archive)))};
    }
    return std::make_unique<ZipPartDevice>(file, name, size, control, fromPermille, toPermille);
}

// A small part read whole (the workbook's list of sheets and its relations).
std::variant<std::optional<QByteArray>, Problem> smallPart(zip_t* archive, const QString& name,
                                                           ClassListReadControl* control) {
    auto opened = openPart(archive, name, control, 0, 0);
    if (auto* problem = std::get_if<Problem>(&opened)) {
        return *problem;
    }
    auto& device = std::get<std::unique_ptr<ZipPartDevice>>(opened);
    if (!device) {
        return std::optional<QByteArray>();
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const qint64 read = device->read(buffer, sizeof buffer);
        if (device->problem()) {
            return *device->problem();
        }
        if (read <= 0) {
            break;
        }
        if (bytes.size() + read > kMaxSmallPartBytes) {
            return Problem{QStringLiteral("工作簿的“%1”部分太大（超过 %2 MB），不是一份班级名单")
                               .arg(name)
                               .arg(kMaxSmallPartBytes / (1024 * 1024))};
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

// What stopped the reading of a part: the device's problem first (the reader only saw the end),
// then the XML's.
std::optional<Problem> partProblem(const ZipPartDevice* device, const QString& part,
                                   const QXmlStreamReader& xml) {
    if (device && device->problem()) {
        return device->problem();
    }
    if (xml.hasError()) {
        return Problem{xmlProblem(part, xml)};
    }
    return std::nullopt;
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

// The text of the current element and its children, to its end; false once it is longer than a
// cell may be (the rest of the element is then not read).
bool boundedText(QXmlStreamReader& xml, QString* text) {
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters ||
                   token == QXmlStreamReader::EntityReference) {
            *text += xml.text();
            if (text->size() > kMaxClassListCellCharacters) {
                return false;
            }
        }
    }
    return true;
}

// The text of a shared or inline string (<si>, <is>): its plain text or its runs, without the
// phonetic guides that East Asian spreadsheets keep beside a text. False once it is longer than a
// cell may be.
bool richText(QXmlStreamReader& xml, QString* text) {
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr") {
                xml.skipCurrentElement();
            } else if (xml.name() == u"t") {
                if (!boundedText(xml, text)) {
                    return false;
                }
            } else {
                ++depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return true;
}

std::variant<QStringList, Problem> sharedStrings(ZipPartDevice* device, const QString& part) {
    QStringList strings;
    QXmlStreamReader xml(device);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            QString text;
            if (!richText(xml, &text)) {
                return Problem{QStringLiteral("工作簿的共享文字里") + cellTooLong()};
            }
            if (strings.size() >= kMaxSharedStrings) {
                return Problem{QStringLiteral("工作簿的共享文字超过 %1 段，不是一份班级名单")
                                   .arg(kMaxSharedStrings)};
            }
            strings << text;
        }
    }
    if (const auto problem = partProblem(device, part, xml)) {
        return *problem;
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
    if (i == 0 || !ok || row < 1 || row > kMaxSheetRow) {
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

// The rows of one column that ranges of merged cells fill, each with the value of its range: the
// first range given wins a row that two claim. Each range costs a few steps for every range it
// overlaps, which it then joins for good, so a sheet of any number of ranges, as large as they
// may be, costs steps in proportion to their number.
class MergedColumn {
  public:
    explicit MergedColumn(ClassListReadControl* control) : control_(control) {}

    void fill(int first, int last, const QString& value) {
        qint64 steps = 1;
        int cursor = first;
        int joinedFirst = first;
        int joinedLast = last;
        auto it = covered_.upper_bound(first);
        if (it != covered_.begin() && std::prev(it)->second >= first - 1) {
            --it;
        }
        while (it != covered_.end() && it->first <= last + 1) {
            if (it->first > cursor) {
                pieces_[cursor] = {std::min(it->first - 1, last), value};
            }
            cursor = std::max(cursor, it->second + 1);
            joinedFirst = std::min(joinedFirst, it->first);
            joinedLast = std::max(joinedLast, it->second);
            it = covered_.erase(it);
            ++steps;
        }
        if (cursor <= last) {
            pieces_[cursor] = {last, value};
        }
        covered_[joinedFirst] = joinedLast;
        countMergeSteps(control_, steps);
    }

    // The value a range gives the row, or null.
    const QString* at(int row) const {
        auto it = pieces_.upper_bound(row);
        if (it == pieces_.begin()) {
            return nullptr;
        }
        --it;
        return row <= it->second.last ? &it->second.value : nullptr;
    }

    // The rows filled, in order of their ranges.
    template <typename Visit>
    bool forEachRow(Visit visit) const {
        for (const auto& [first, last] : covered_) {
            for (int row = first; row <= last; ++row) {
                if (!visit(row)) {
                    return false;
                }
            }
        }
        return true;
    }

  private:
    struct Piece {
        int last;
        QString value;
    };
    ClassListReadControl* control_;
    // The rows filled, as disjoint ranges by their first row, joined where they touch.
    std::map<int, int> covered_;
    // The same rows by the range that filled them.
    std::map<int, Piece> pieces_;
};

bool isBlankText(const QString& text) {
    return text.trimmed().isEmpty();
}

// The rows of a sheet with what merged ranges add to them. The header is the first row with a
// cell that is not blank, which a range cannot change (a range shows its value in its first row):
// its cells get the values of the ranges that begin there. Below it, only the name and the class
// columns are read, so only those get the values of the ranges that cover them.
std::variant<QList<Row>, Problem> mergedRows(std::map<int, QStringList> cells,
                                             std::vector<Merge> merges,
                                             ClassListReadControl* control) {
    const auto valueOf = [&cells](int row, int column) -> QString {
        const auto found = cells.find(row);
        return found == cells.end() ? QString() : found->second.value(column);
    };
    // A range whose first cell is blank shows nothing.
    std::erase_if(merges, [&](const Merge& merge) {
        return isBlankText(valueOf(merge.firstRow, merge.firstColumn));
    });
    countMergeSteps(control, static_cast<qint64>(merges.size()));
    const auto header = std::find_if(cells.begin(), cells.end(),
                                     [](const auto& row) { return !isBlank(row.second); });
    if (header == cells.end()) {
        return QList<Row>();
    }
    const int headerRow = header->first;
    QStringList headerCells = header->second;
    qint64 steps = 0;
    for (const Merge& merge : merges) {
        if (merge.firstRow != headerRow) {
            continue;
        }
        const QString value = valueOf(merge.firstRow, merge.firstColumn);
        for (int c = merge.firstColumn; c <= merge.lastColumn; ++c, ++steps) {
            while (headerCells.size() <= c) {
                headerCells << QString();
            }
            if (headerCells[c].isEmpty()) {
                headerCells[c] = value;
            }
        }
    }
    countMergeSteps(control, steps);
    QList<Row> rows{Row{headerRow, headerCells}};
    const auto nameColumn = std::find_if(headerCells.begin(), headerCells.end(), isNameHeader);
    const auto classColumn = std::find_if(headerCells.begin(), headerCells.end(), isClassHeader);
    if (nameColumn == headerCells.end() || classColumn == headerCells.end()) {
        // The header alone tells what is missing.
        return rows;
    }
    const int columns[2] = {static_cast<int>(nameColumn - headerCells.begin()),
                            static_cast<int>(classColumn - headerCells.begin())};
    MergedColumn filled[2] = {MergedColumn(control), MergedColumn(control)};
    for (const Merge& merge : merges) {
        if (isCancelled(control)) {
            return cancelledProblem();
        }
        // A range that begins in the header gives its value to the header's row already.
        const int first = std::max(merge.firstRow, headerRow + 1);
        if (first > merge.lastRow) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (merge.firstColumn <= columns[i] && columns[i] <= merge.lastColumn) {
                filled[i].fill(first, merge.lastRow, valueOf(merge.firstRow, merge.firstColumn));
            }
        }
    }
    // The rows below the header: those with cells, and those ranges fill; no more than a list
    // may have.
    std::set<int> below;
    for (auto row = std::next(header); row != cells.end(); ++row) {
        below.insert(row->first);
    }
    const auto add = [&below](int row) {
        below.insert(row);
        return below.size() <= static_cast<std::size_t>(kMaxClassListRows);
    };
    for (const MergedColumn& column : filled) {
        if (below.size() > static_cast<std::size_t>(kMaxClassListRows) || !column.forEachRow(add)) {
            return Problem{tooManyRows()};
        }
    }
    countMergeSteps(control, static_cast<qint64>(below.size()));
    for (const int number : below) {
        const auto found = cells.find(number);
        QStringList rowCells = found == cells.end() ? QStringList() : std::move(found->second);
        for (int i = 0; i < 2; ++i) {
            while (rowCells.size() <= columns[i]) {
                rowCells << QString();
            }
            if (rowCells[columns[i]].isEmpty()) {
                if (const QString* value = filled[i].at(number)) {
                    rowCells[columns[i]] = *value;
                }
            }
        }
        rows.append(Row{number, std::move(rowCells)});
    }
    return rows;
}

// The cells of a worksheet, by row. A value that a range of merged cells shows once (a class
// written once beside all its students) is given to every cell of the range that is read.
std::variant<QList<Row>, Problem> sheetRows(ZipPartDevice* device, const QString& part,
                                            const QStringList& strings,
                                            ClassListReadControl* control) {
    std::map<int, QStringList> rows;
    std::vector<Merge> merges;
    QXmlStreamReader xml(device);
    int rowNumber = 0;
    int column = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"row") {
            bool ok = false;
            const int number = attribute(xml, u"r").toInt(&ok);
            rowNumber = ok && number > rowNumber && number <= kMaxSheetRow ? number : rowNumber + 1;
            column = 0;
        } else if (xml.name() == u"c") {
            if (const auto reference = cellReference(attribute(xml, u"r"))) {
                column = reference->first;
            }
            const QString type = attribute(xml, u"t");
            QString value;
            QString inlineText;
            bool fits = true;
            int depth = 1;
            while (fits && depth > 0 && !xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    if (xml.name() == u"v") {
                        fits = boundedText(xml, &value);
                    } else if (xml.name() == u"is") {
                        fits = richText(xml, &inlineText);
                    } else {
                        xml.skipCurrentElement();
                    }
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            if (!fits) {
                return Problem{QStringLiteral("工作表第 %1 行").arg(rowNumber) + cellTooLong()};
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
                    return Problem{tooManyRows()};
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
                if (first && last && first->first <= last->first && first->second <= last->second &&
                    first->first < kMaxColumns) {
                    merges.push_back({first->first, first->second,
                                      std::min(last->first, kMaxColumns - 1),
                                      std::min(last->second, first->second + kMaxClassListRows)});
                }
            }
        }
    }
    if (const auto problem = partProblem(device, part, xml)) {
        return *problem;
    }
    return mergedRows(std::move(rows), std::move(merges), control);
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

ClassListReading readClassListXlsx(const QByteArray& workbookFile, const QString& fileName,
                                   ClassListReadControl* control) {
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
    auto workbook = smallPart(archive.get(), QStringLiteral("xl/workbook.xml"), control);
    if (const auto* problem = std::get_if<Problem>(&workbook)) {
        return failure(fileName, *problem);
    }
    if (!std::get<0>(workbook)) {
        return failure(fileName,
                       QStringLiteral("这不是 Excel 工作簿（.xlsx），缺少 xl/workbook.xml"));
    }
    auto relations =
        smallPart(archive.get(), QStringLiteral("xl/_rels/workbook.xml.rels"), control);
    if (const auto* problem = std::get_if<Problem>(&relations)) {
        return failure(fileName, *problem);
    }
    auto sheets = sheetsOf(*std::get<0>(workbook), std::get<0>(relations));
    if (const auto* problem = std::get_if<Problem>(&sheets)) {
        return failure(fileName, *problem);
    }
    QStringList strings;
    const QString sharedPart = QStringLiteral("xl/sharedStrings.xml");
    auto shared = openPart(archive.get(), sharedPart, control, 100, 400);
    if (const auto* problem = std::get_if<Problem>(&shared)) {
        return failure(fileName, *problem);
    }
    if (auto& device = std::get<std::unique_ptr<ZipPartDevice>>(shared)) {
        auto read = sharedStrings(device.get(), sharedPart);
        if (const auto* problem = std::get_if<Problem>(&read)) {
            return failure(fileName, *problem);
        }
        strings = std::get<QStringList>(std::move(read));
    }

    // The list is on the first sheet that has the two columns; a workbook may begin with a
    // cover sheet.
    QString firstProblem;
    for (const Sheet& sheet : std::get<std::vector<Sheet>>(sheets)) {
        auto opened = openPart(archive.get(), sheet.part, control, 400, 950);
        QString problem;
        if (const auto* failed = std::get_if<Problem>(&opened)) {
            if (failed->cancelled) {
                return failure(fileName, *failed);
            }
            problem = failed->text;
        } else if (!std::get<std::unique_ptr<ZipPartDevice>>(opened)) {
            problem = QStringLiteral("工作簿缺少“%1”部分").arg(sheet.part);
        } else {
            auto rows = sheetRows(std::get<std::unique_ptr<ZipPartDevice>>(opened).get(),
                                  sheet.part, strings, control);
            if (const auto* unreadable = std::get_if<Problem>(&rows)) {
                if (unreadable->cancelled) {
                    return failure(fileName, *unreadable);
                }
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

ClassListReading readClassListCsv(const QByteArray& bytes, const QString& fileName,
                                  ClassListReadControl* control) {
    auto text = decodedText(bytes);
    if (const auto* problem = std::get_if<Problem>(&text)) {
        return failure(fileName, *problem);
    }
    auto rows = csvRows(std::get<QString>(text), control);
    if (const auto* problem = std::get_if<Problem>(&rows)) {
        return failure(fileName, *problem);
    }
    return readingOf(std::get<QList<Row>>(rows), fileName);
}

ClassListReading readClassList(const QString& path, ClassListReadControl* control) {
    const QString fileName = QDir::toNativeSeparators(path);
    const QString tooBig =
        QStringLiteral("文件太大（超过 %1 MB，名单文件大小的上限），不是一份班级名单")
            .arg(kMaxClassListFileBytes / (1024 * 1024));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(fileName, file.errorString());
    }
    if (file.size() > kMaxClassListFileBytes) {
        return failure(fileName, tooBig);
    }
    QByteArray bytes;
    while (bytes.size() <= kMaxClassListFileBytes) {
        if (isCancelled(control)) {
            return failure(fileName, cancelledProblem());
        }
        const QByteArray chunk = file.read(1 << 20);
        if (file.error() != QFileDevice::NoError) {
            return failure(fileName, file.errorString());
        }
        if (chunk.isEmpty()) {
            break;
        }
        bytes += chunk;
        tellProgress(control, static_cast<int>(100 * bytes.size() / kMaxClassListFileBytes));
    }
    if (bytes.size() > kMaxClassListFileBytes) {
        return failure(fileName, tooBig);
    }
    ClassListReading reading;
    if (bytes.startsWith("PK\x03\x04")) {
        reading = readClassListXlsx(bytes, fileName, control);
    } else if (bytes.startsWith("\xD0\xCF\x11\xE0")) {
        reading = failure(
            fileName,
            QStringLiteral("这是旧版 Excel 文件（.xls），请在 Excel 里另存为 .xlsx 或 CSV"));
    } else {
        reading = readClassListCsv(bytes, fileName, control);
    }
    tellProgress(control, 1000);
    return reading;
}

}  // namespace dazi::teacher
