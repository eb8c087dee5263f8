// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/server_link.h"

#include <libpq-fe.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QVariant>
#include <algorithm>
#include <vector>

#include "platform/gbk.h"
#include "results/report_figures.h"

namespace dazi::school {

namespace {

// Quotes a value for a libpq connection string, where a backslash and a single quote are escaped
// by a backslash. Backslashes are doubled first; the other way round, the backslash put before a
// quote would itself be doubled and the quote would end the value. For example it's becomes
// 'it\'s', and a\b becomes 'a\\b'. Without the quotes a value with a space would be cut at the
// space.
QString quoted(const QString& value) {
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// GBK bytes as text for the server's readers; a NUL cannot be kept in PostgreSQL's text.
QString textOf(const QByteArray& gbkBytes) {
    // The text copy alone loses the NUL. send() puts the raw GBK bytes beside it as bytea, and the
    // server finds a student by those bytes, so removing a character here does not change who a
    // report belongs to.
    QString text = fromGbk(gbkBytes);
    text.remove(QChar(0));
    return text;
}

// The counts of the characters typed wrong as the JSON object the server keeps.
QString mistakesJson(const QMap<QString, qint32>& counts) {
    // Builds an object such as {"的":3,"是":1}. QMap iterates in key order, and QJsonObject keeps
    // its keys sorted as well, so equal counts give equal text.
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // PostgreSQL's jsonb refuses an escaped NUL, and the server turns an object it cannot read
        // into NULL. One such key would therefore lose the counts of the whole run, so the NUL is
        // taken out here.
        QString character = it.key();
        character.remove(QChar(0));
        // A key that was nothing but a NUL is empty by now and is left out, as is a count of zero
        // or less, which says nothing about a mistake.
        if (!character.isEmpty() && it.value() > 0) {
            object.insert(character, it.value());
        }
    }
    // The compact form has no spaces or line breaks. That matters because the server drops the
    // object when its text is longer than 8000 characters.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One column of a batch as the text of a PostgreSQL array, each element quoted.
class ArrayColumn {
  public:
    // Inside double quotes just the quote and the backslash are special to PostgreSQL's array
    // syntax, so commas, braces and line breaks pass through as they are. For example a"b is
    // written as "a\"b". An empty string becomes "", which is an empty text and not NULL, and the
    // word NULL typed as a name stays a word because it is quoted.
    void text(const QString& value) {
        separate();
        text_ += QLatin1Char('"');
        for (const QChar c : value) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
                text_ += QLatin1Char('\\');
            }
            text_ += c;
        }
        text_ += QLatin1Char('"');
    }
    // As bytea's hex form, whose backslash is escaped for the array.
    void bytes(const QByteArray& value) {
        // The C++ literal is the four characters "\\x: the array parser takes one backslash away
        // and leaves \x, which bytea reads as the start of hex digits. The two bytes C4 E3 are
        // written as "\\xc4e3". No bytes at all give "\\x", an empty bytea, which is different
        // from null().
        separate();
        text_ += QLatin1String("\"\\\\x") + QLatin1String(value.toHex()) + QLatin1Char('"');
    }
    // Takes 64 bits whatever the column is. The width is checked by the server when the literal is
    // cast: a value too large for an integer[] column makes the statement fail, it is not cut
    // down.
    void number(qint64 value) {
        separate();
        text_ += QString::number(value);
    }
    // Nine significant digits are enough to bring back the same 4-byte float, which is what the
    // server's real type holds. QString::number ignores the locale and writes a point, which
    // matters here because a decimal comma would split the element in two.
    void real(double value) {
        separate();
        text_ += QString::number(value, 'g', 9);
    }
    // PostgreSQL reads t and f as booleans, also inside an array literal.
    void boolean(bool value) {
        separate();
        text_ += value ? QLatin1Char('t') : QLatin1Char('f');
    }
    // Times travel as milliseconds since the epoch in UTC, so the machine's time zone plays no
    // part; the SQL turns them back with to_timestamp(ms / 1000.0). The two branches call number()
    // and null(), which write the comma themselves, so separate() must not be called here as well.
    void time(const QDateTime& value) {
        if (value.isValid()) {
            number(value.toMSecsSinceEpoch());
        } else {
            // An invalid time is sent as NULL. The end of a test may be NULL on the server, but
            // the start of a test or a run may not, so those have to be valid before they get
            // here.
            null();
        }
    }
    // Unquoted, NULL is the array's own null. A column still needs this element for a row without
    // a value, because the rows of a batch are matched by position across the columns.
    void null() {
        separate();
        text_ += QLatin1String("NULL");
    }
    // Adds the braces to a copy and leaves the column as it was. With no elements the result is
    // {}, an array of cardinality 0.
    QString literal() const { return QLatin1Char('{') + text_ + QLatin1Char('}'); }

  private:
    // Decides on the comma by whether something has been written yet. This works because the
    // shortest element, an empty string, still leaves two quotes behind. It has to run once per
    // element and before the element's first character.
    void separate() {
        if (!text_.isEmpty()) {
            text_ += QLatin1Char(',');
        }
    }
    // The elements so far, joined by commas and without the outer braces.
    QString text_;
};

// Practice runs and course attempts from the student machines, the school's assignments and
// class lists, and the login the student machines share (dazi_student), which may only add a
// run, read the assignments and the class lists' names and classes, and ask whether a named
// student has done an assignment. It reads no report and no run, and changes nothing: every
// write it may make goes through one function that runs as the tables' owner and only inserts.
// A run is kept as it grows: each revision (its lines completed so far) is a row of its own, and
// the views read the latest, so that nothing a student machine sends replaces anything.
QStringList practiceStep() {
    // The unique key (machine, kind, local_id, revision) together with ON CONFLICT DO NOTHING is
    // what lets a machine send a revision twice. If run 7 arrived as revisions 0, 1 and 2, the
    // table has three rows and school_practice_runs shows the one with revision 2. ON CONFLICT
    // covers duplicates alone: a row that breaks a CHECK, such as an empty name, still raises an
    // error. Deleting an assignment sets the runs' reference to NULL and keeps the runs. The order
    // counts: tables come before the functions and views that use them, and the grants come last.
    return {
        QStringLiteral("CREATE TABLE assignments (id bigserial PRIMARY KEY,"
                       " class_name text NOT NULL,"
                       " title text NOT NULL,"
                       " kind text NOT NULL CHECK (kind IN ('text', 'lesson', 'minutes')),"
                       " text_body text, lesson text,"
                       " target_hanzi_per_minute integer CHECK (target_hanzi_per_minute >= 0),"
                       " target_accuracy real CHECK (target_accuracy BETWEEN 0 AND 1),"
                       " target_minutes integer CHECK (target_minutes >= 0),"
                       " due timestamptz, attempt_limit integer CHECK (attempt_limit > 0),"
                       " created timestamptz NOT NULL DEFAULT now(),"
                       " created_by text NOT NULL DEFAULT current_user)"),
        QStringLiteral("CREATE INDEX assignments_of_class ON assignments (class_name, due)"),
        // A class list's students as the school keeps them (kept by the teachers' machines).
        QStringLiteral("CREATE TABLE class_list_students (class_name text NOT NULL,"
                       " name text NOT NULL, PRIMARY KEY (class_name, name))"),
        QStringLiteral("CREATE TABLE practice_runs (id bigserial PRIMARY KEY,"
                       " machine text NOT NULL CHECK (length(machine) BETWEEN 1 AND 200),"
                       " kind text NOT NULL CHECK (kind IN ('practice', 'course')),"
                       " local_id bigint NOT NULL,"
                       " revision integer NOT NULL CHECK (revision >= 0),"
                       " name text NOT NULL CHECK (length(name) BETWEEN 1 AND 64),"
                       " class_name text NOT NULL CHECK (length(class_name) BETWEEN 1 AND 64),"
                       " started timestamptz NOT NULL,"
                       " seconds integer NOT NULL CHECK (seconds >= 0),"
                       " correct_bytes integer NOT NULL CHECK (correct_bytes >= 0),"
                       " chars_per_minute integer NOT NULL CHECK (chars_per_minute >= 0),"
                       " hanzi_per_minute integer NOT NULL CHECK (hanzi_per_minute >= 0),"
                       " accuracy real CHECK (accuracy BETWEEN 0 AND 1),"
                       " text_name text CHECK (length(text_name) <= 260),"
                       " lesson text CHECK (length(lesson) <= 64),"
                       " completed boolean NOT NULL, passed boolean NOT NULL,"
                       " assignment_id bigint REFERENCES assignments ON DELETE SET NULL,"
                       " wrong_characters text CHECK (length(wrong_characters) <= 4000),"
                       " received timestamptz NOT NULL DEFAULT now(),"
                       " UNIQUE (machine, kind, local_id, revision))"),
        QStringLiteral("CREATE INDEX practice_runs_of_student"
                       " ON practice_runs (class_name, name, started)"),
        QStringLiteral("CREATE INDEX practice_runs_of_assignment"
                       " ON practice_runs (assignment_id, class_name, name)"),
        // One revision of a run, once: a key the server already has is left as it is. An
        // assignment deleted meanwhile is forgotten rather than refusing the row (and with it
        // the rest of the sending machine's outbox).
        QStringLiteral(
            "CREATE FUNCTION dazi_put_practice(p_machine text, p_kind text, p_local bigint,"
            " p_revision integer, p_name text, p_class text, p_started_ms bigint,"
            " p_seconds integer, p_correct integer, p_cpm integer, p_hpm integer,"
            " p_accuracy real, p_text_name text, p_lesson text, p_completed boolean,"
            " p_passed boolean, p_assignment bigint, p_wrong text)"
            " RETURNS void LANGUAGE plpgsql SECURITY DEFINER"
            " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "DECLARE a bigint;\n"
            "BEGIN\n"
            "  SELECT id INTO a FROM public.assignments WHERE id = p_assignment;\n"
            "  INSERT INTO public.practice_runs (machine, kind, local_id, revision, name,"
            "   class_name, started, seconds, correct_bytes, chars_per_minute,"
            "   hanzi_per_minute, accuracy, text_name, lesson, completed, passed,"
            "   assignment_id, wrong_characters)"
            "   VALUES (p_machine, p_kind, p_local, p_revision, p_name, p_class,"
            "   to_timestamp(p_started_ms / 1000.0), p_seconds, p_correct, p_cpm, p_hpm,"
            "   p_accuracy, p_text_name, p_lesson, p_completed, p_passed, a, p_wrong)"
            "   ON CONFLICT DO NOTHING;\n"
            "END $f$"),
        // Each run as far as it went: its latest revision.
        QStringLiteral(
            "CREATE VIEW school_practice_runs AS"
            " SELECT DISTINCT ON (machine, kind, local_id) id, machine, kind, local_id,"
            " revision, name, class_name, started, seconds, correct_bytes, chars_per_minute,"
            " hanzi_per_minute, accuracy, text_name, lesson, completed, passed, assignment_id,"
            " wrong_characters, received"
            " FROM practice_runs ORDER BY machine, kind, local_id, revision DESC"),
        // Whether a student has done an assignment, as far as the student machines may know it:
        // done or not done, nothing of the runs themselves. Done is a completed run for it at
        // the targets (for minutes of practice: its runs' time together).
        QStringLiteral(
            "CREATE FUNCTION dazi_assignment_done(p_assignment bigint, p_name text,"
            " p_class text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER"
            " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "SELECT coalesce((SELECT CASE WHEN a.kind = 'minutes' THEN"
            "  (SELECT coalesce(sum(r.seconds), 0) FROM public.school_practice_runs r"
            "   WHERE r.assignment_id = a.id AND r.name = p_name AND r.class_name = p_class)"
            "  >= coalesce(a.target_minutes, 0) * 60"
            " ELSE EXISTS (SELECT 1 FROM public.school_practice_runs r"
            "   WHERE r.assignment_id = a.id AND r.name = p_name AND r.class_name = p_class"
            "   AND r.completed AND (a.kind <> 'lesson' OR r.passed)"
            "   AND r.hanzi_per_minute >= coalesce(a.target_hanzi_per_minute, 0)"
            "   AND coalesce(r.accuracy, 0) >= coalesce(a.target_accuracy, 0)) END"
            " FROM public.assignments a WHERE a.id = p_assignment AND a.class_name = p_class),"
            " false)\n"
            "$f$"),
        // What the student machines read of the class lists: names and classes only.
        QStringLiteral("CREATE VIEW school_class_lists AS"
                       " SELECT class_name, name FROM class_list_students"),
        // The student machines' grants, given to a role by name: here to dazi_student where the
        // server has it (dazi-school-server makes it), or later by the tables' owner with
        // SELECT dazi_grant_student_role('name').
        QStringLiteral(
            "CREATE FUNCTION dazi_grant_student_role(p_role name) RETURNS void"
            " LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  EXECUTE format('GRANT SELECT ON dazi_schema, assignments, school_class_lists"
            " TO %I', p_role);\n"
            "  EXECUTE format('GRANT EXECUTE ON FUNCTION dazi_put_practice(text, text, bigint,"
            " integer, text, text, bigint, integer, integer, integer, integer, real, text, text,"
            " boolean, boolean, bigint, text), dazi_assignment_done(bigint, text, text)"
            " TO %I', p_role);\n"
            "END $f$"),
        // Functions may be called by everyone unless said otherwise.
        QStringLiteral("REVOKE EXECUTE ON FUNCTION dazi_put_practice(text, text, bigint, integer,"
                       " text, text, bigint, integer, integer, integer, integer, real, text,"
                       " text, boolean, boolean, bigint, text),"
                       " dazi_assignment_done(bigint, text, text),"
                       " dazi_grant_student_role(name) FROM PUBLIC"),
        QStringLiteral("DO $d$ BEGIN"
                       " IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'dazi_student') THEN"
                       " PERFORM dazi_grant_student_role('dazi_student'); END IF;"
                       " END $d$"),
    };
}

// What the teacher's view of practice needs: how often each character was typed wrong in a run
// (its practice lines' mistakes, or a course attempt's wrong keys), as a JSON object of character
// and count, which the student machines send with each revision; the index by which a class's
// runs of a week are read without going through the rest of the school's; and the classes it
// knows.
QStringList practiceViewStep() {
    // PostgreSQL tells functions apart by their argument types, so REVOKE and GRANT must spell out
    // the exact list. This is the list of the call made in the step before; the new call has the
    // same arguments and one more text for the mistakes. Both exist side by side from here on and
    // both are granted.
    const QString putArguments = QStringLiteral(
        "text, text, bigint, integer, text, text, bigint, integer, integer, integer, integer,"
        " real, text, text, boolean, boolean, bigint, text");
    // known_classes is filled from the rows already there, with UNION removing repeats, and then
    // kept up by the triggers. They fire once per statement and read the new rows from the
    // transition table "added". No trigger answers a deletion, so a class stays known after its
    // last row has gone. In the put function the cast to jsonb has its own BEGIN block, so a
    // failed cast undoes just that block and the run is still inserted with NULL counts. A NULL
    // p_mistakes fails the length test and stays NULL too.
    return {
        QStringLiteral("ALTER TABLE practice_runs ADD COLUMN character_mistakes jsonb"
                       " CHECK (character_mistakes IS NULL"
                       " OR jsonb_typeof(character_mistakes) = 'object')"),
        QStringLiteral(
            "CREATE INDEX practice_runs_of_class ON practice_runs (class_name, started)"),
        // Every class the server knows (that practised, has a class list or an assignment),
        // kept as rows arrive, so that listing them reads a few thousand rows rather than a term
        // of the district's runs.
        QStringLiteral("CREATE TABLE known_classes (class_name text PRIMARY KEY)"),
        QStringLiteral("INSERT INTO known_classes SELECT class_name FROM practice_runs"
                       " UNION SELECT class_name FROM class_list_students"
                       " UNION SELECT class_name FROM assignments"),
        QStringLiteral("CREATE FUNCTION dazi_note_classes() RETURNS trigger"
                       " LANGUAGE plpgsql SET search_path = pg_catalog, public, pg_temp AS $f$\n"
                       "BEGIN\n"
                       "  INSERT INTO public.known_classes (class_name)"
                       "   SELECT DISTINCT class_name FROM added ON CONFLICT DO NOTHING;\n"
                       "  RETURN NULL;\n"
                       "END $f$"),
        // A trigger with the rows it was fired for takes one event only.
        QStringLiteral("CREATE TRIGGER practice_runs_classes AFTER INSERT ON practice_runs"
                       " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
                       " EXECUTE FUNCTION dazi_note_classes()"),
        QStringLiteral("CREATE TRIGGER class_lists_classes AFTER INSERT ON class_list_students"
                       " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
                       " EXECUTE FUNCTION dazi_note_classes()"),
        QStringLiteral("CREATE TRIGGER class_lists_classes_changed AFTER UPDATE"
                       " ON class_list_students REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
                       " EXECUTE FUNCTION dazi_note_classes()"),
        QStringLiteral("CREATE TRIGGER assignments_classes AFTER INSERT ON assignments"
                       " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
                       " EXECUTE FUNCTION dazi_note_classes()"),
        QStringLiteral("CREATE TRIGGER assignments_classes_changed AFTER UPDATE ON assignments"
                       " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
                       " EXECUTE FUNCTION dazi_note_classes()"),
        // The same row as the call before, with the counts. Counts that are not a JSON object
        // of at most 8000 characters are dropped rather than refusing the run (and with it the
        // rest of the sending machine's outbox).
        QStringLiteral(
            "CREATE FUNCTION dazi_put_practice(p_machine text, p_kind text, p_local bigint,"
            " p_revision integer, p_name text, p_class text, p_started_ms bigint,"
            " p_seconds integer, p_correct integer, p_cpm integer, p_hpm integer,"
            " p_accuracy real, p_text_name text, p_lesson text, p_completed boolean,"
            " p_passed boolean, p_assignment bigint, p_wrong text, p_mistakes text)"
            " RETURNS void LANGUAGE plpgsql SECURITY DEFINER"
            " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "DECLARE a bigint; m jsonb;\n"
            "BEGIN\n"
            "  SELECT id INTO a FROM public.assignments WHERE id = p_assignment;\n"
            "  IF length(p_mistakes) <= 8000 THEN\n"
            "    BEGIN\n"
            "      m := p_mistakes::jsonb;\n"
            "      IF jsonb_typeof(m) <> 'object' THEN m := NULL; END IF;\n"
            "    EXCEPTION WHEN others THEN m := NULL;\n"
            "    END;\n"
            "  END IF;\n"
            "  INSERT INTO public.practice_runs (machine, kind, local_id, revision, name,"
            "   class_name, started, seconds, correct_bytes, chars_per_minute,"
            "   hanzi_per_minute, accuracy, text_name, lesson, completed, passed,"
            "   assignment_id, wrong_characters, character_mistakes)"
            "   VALUES (p_machine, p_kind, p_local, p_revision, p_name, p_class,"
            "   to_timestamp(p_started_ms / 1000.0), p_seconds, p_correct, p_cpm, p_hpm,"
            "   p_accuracy, p_text_name, p_lesson, p_completed, p_passed, a, p_wrong, m)"
            "   ON CONFLICT DO NOTHING;\n"
            "END $f$"),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION dazi_put_practice(%1, text) FROM PUBLIC")
            .arg(putArguments),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dazi_grant_student_role(p_role name) RETURNS void"
            " LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  EXECUTE format('GRANT SELECT ON dazi_schema, assignments, school_class_lists"
            " TO %I', p_role);\n"
            "  EXECUTE format('GRANT EXECUTE ON FUNCTION dazi_put_practice(%1),"
            " dazi_put_practice(%1, text), dazi_assignment_done(bigint, text, text)"
            " TO %I', p_role);\n"
            "END $f$")
            .arg(putArguments),
        QStringLiteral("DO $d$ BEGIN"
                       " IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'dazi_student') THEN"
                       " PERFORM dazi_grant_student_role('dazi_student'); END IF;"
                       " END $d$"),
    };
}

// The student machines' practice in batches: one call puts a batch of revisions, each column as
// one array, so that a room's upload waits for the server once per batch rather than once per
// revision. Like the one-row call it runs as the tables' owner, only inserts, keeps each revision
// once, forgets an assignment deleted meanwhile and drops counts of wrong characters that are not
// a small JSON object, as the one-row call does. The student machines' grants are given again
// with it.
QStringList practiceBatchStep() {
    // The argument types of dazi_put_practice_batch, 19 in all. The same order is repeated in the
    // function's parameters, in the casts that connectStudentMachine() prepares and in the columns
    // that sendPractice() fills; a change to one of them has to be made in the others, and in a
    // new step.
    const QString types = QStringLiteral(
        "text[], text[], bigint[], integer[], text[], text[], bigint[], integer[], integer[],"
        " integer[], integer[], real[], text[], text[], boolean[], boolean[], bigint[], text[],"
        " text[]");
    // The 18 types of the older one-row call. The grant function is replaced as a whole further
    // down, so it has to list the calls granted before as well as the new one.
    const QString putArguments = QStringLiteral(
        "text, text, bigint, integer, text, text, bigint, integer, integer, integer, integer,"
        " real, text, text, boolean, boolean, bigint, text");
    return {
        // A bad count of one run must not refuse the whole batch (and with it the rest of the
        // sending machine's outbox): it becomes NULL.
        QStringLiteral("CREATE FUNCTION dazi_mistakes_of(p text) RETURNS jsonb"
                       " LANGUAGE plpgsql IMMUTABLE"
                       " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
                       "DECLARE m jsonb;\n"
                       "BEGIN\n"
                       "  IF p IS NULL OR length(p) > 8000 THEN RETURN NULL; END IF;\n"
                       "  m := p::jsonb;\n"
                       "  IF jsonb_typeof(m) <> 'object' THEN RETURN NULL; END IF;\n"
                       "  RETURN m;\n"
                       "EXCEPTION WHEN others THEN RETURN NULL;\n"
                       "END $f$"),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION dazi_mistakes_of(text) FROM PUBLIC"),
        QStringLiteral(
            "CREATE FUNCTION dazi_put_practice_batch(p_machine text[], p_kind text[],"
            " p_local bigint[], p_revision integer[], p_name text[], p_class text[],"
            " p_started_ms bigint[], p_seconds integer[], p_correct integer[], p_cpm integer[],"
            " p_hpm integer[], p_accuracy real[], p_text_name text[], p_lesson text[],"
            " p_completed boolean[], p_passed boolean[], p_assignment bigint[], p_wrong text[],"
            " p_mistakes text[])"
            " RETURNS integer LANGUAGE plpgsql SECURITY DEFINER"
            " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "DECLARE kept integer;\n"
            "BEGIN\n"
            // Arrays of unequal lengths would be padded with NULLs and rows lost on the way.
            "  IF (SELECT count(DISTINCT coalesce(c, 0)) FROM unnest(ARRAY["
            "   cardinality(p_machine), cardinality(p_kind), cardinality(p_local),"
            "   cardinality(p_revision), cardinality(p_name), cardinality(p_class),"
            "   cardinality(p_started_ms), cardinality(p_seconds), cardinality(p_correct),"
            "   cardinality(p_cpm), cardinality(p_hpm), cardinality(p_accuracy),"
            "   cardinality(p_text_name), cardinality(p_lesson), cardinality(p_completed),"
            "   cardinality(p_passed), cardinality(p_assignment), cardinality(p_wrong),"
            "   cardinality(p_mistakes)]) AS c)"
            "   > 1 THEN\n"
            "    RAISE EXCEPTION 'dazi_put_practice_batch: the arrays differ in length';\n"
            "  END IF;\n"
            "  INSERT INTO public.practice_runs (machine, kind, local_id, revision, name,"
            "   class_name, started, seconds, correct_bytes, chars_per_minute,"
            "   hanzi_per_minute, accuracy, text_name, lesson, completed, passed,"
            "   assignment_id, wrong_characters, character_mistakes)"
            "   SELECT u.machine, u.kind, u.local, u.revision, u.name, u.class,"
            "    to_timestamp(u.started / 1000.0), u.seconds, u.correct, u.cpm, u.hpm,"
            "    u.accuracy, u.text_name, u.lesson, u.completed, u.passed, a.id, u.wrong,"
            "    dazi_mistakes_of(u.mistakes)"
            "   FROM unnest(p_machine, p_kind, p_local, p_revision, p_name, p_class,"
            "    p_started_ms, p_seconds, p_correct, p_cpm, p_hpm, p_accuracy, p_text_name,"
            "    p_lesson, p_completed, p_passed, p_assignment, p_wrong, p_mistakes) WITH "
            "ORDINALITY"
            "    AS u(machine, kind, local, revision, name, class, started, seconds, correct,"
            "    cpm, hpm, accuracy, text_name, lesson, completed, passed, assignment, wrong,"
            "    mistakes, ord)"
            "   LEFT JOIN public.assignments a ON a.id = u.assignment"
            "   ORDER BY u.ord"
            "   ON CONFLICT DO NOTHING;\n"
            "  GET DIAGNOSTICS kept = ROW_COUNT;\n"
            "  RETURN kept;\n"
            "END $f$"),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION dazi_put_practice_batch(%1) FROM PUBLIC")
            .arg(types),
        // The grants of the layouts before and the batch call.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dazi_grant_student_role(p_role name) RETURNS void"
            " LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  EXECUTE format('GRANT SELECT ON dazi_schema, assignments, school_class_lists"
            " TO %I', p_role);\n"
            "  EXECUTE format('GRANT EXECUTE ON FUNCTION dazi_put_practice(%1),"
            " dazi_put_practice(%1, text), dazi_assignment_done(bigint, text, text),"
            " dazi_put_practice_batch(%2) TO %I', p_role);\n"
            "END $f$")
            .arg(putArguments, types),
        QStringLiteral("DO $d$ BEGIN"
                       " IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'dazi_student') THEN"
                       " PERFORM dazi_grant_student_role('dazi_student'); END IF;"
                       " END $d$"),
    };
}

// Assignments that a teacher closes or removes, and what the server decides of each student's
// attempts: only the first attempts up to the limit count, in the order they were begun; a
// student is done when one of them met the targets (for minutes: when their time together did)
// by the due time, late when that came after it. The student machines still learn no more than
// done or not done, and whether another attempt may be begun.
QStringList assignmentStep() {
    // The loop counts an attempt before it can skip it, so attempts includes runs over the limit
    // and runs after the state is settled. With a limit of 3, a fourth run that meets the targets
    // gives attempts 4 and state not_done. For minutes the seconds add up: with 20 minutes asked,
    // runs of 700 and 600 seconds reach 1300, which is at least 1200, so the second run's end
    // becomes "finished" and is compared with the due time. A wrong class gives "unknown".
    // may_attempt selects no row for an unknown assignment, and coalesce makes that false.
    return {
        QStringLiteral("ALTER TABLE assignments ADD COLUMN closed timestamptz"),
        QStringLiteral(
            "CREATE FUNCTION dazi_assignment_state(p_assignment bigint, p_name text,"
            " p_class text, OUT attempts integer, OUT state text, OUT finished timestamptz)"
            " LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "DECLARE a public.assignments%ROWTYPE; r record; total bigint := 0; met boolean;\n"
            "  ended timestamptz;\n"
            "BEGIN\n"
            "  attempts := 0; state := 'not_done';\n"
            "  SELECT * INTO a FROM public.assignments"
            "   WHERE id = p_assignment AND class_name = p_class;\n"
            "  IF NOT FOUND THEN state := 'unknown'; RETURN; END IF;\n"
            // Minutes of practice that ask for no minutes ask nothing: done by everyone.
            "  IF a.kind = 'minutes' AND coalesce(a.target_minutes, 0) <= 0 THEN"
            " state := 'done'; END IF;\n"
            // Each run's latest revision, found through the assignment's index rather than
            // the view, which would first sort every school's runs.
            "  FOR r IN SELECT * FROM (SELECT DISTINCT ON (machine, kind, local_id) machine,"
            "   kind, local_id, started, seconds, completed, passed, hanzi_per_minute, accuracy,"
            "   lesson"
            "   FROM public.practice_runs"
            "   WHERE assignment_id = a.id AND name = p_name AND class_name = p_class"
            "   ORDER BY machine, kind, local_id, revision DESC) latest"
            "   ORDER BY started, machine, kind, local_id LOOP\n"
            "    attempts := attempts + 1;\n"
            "    CONTINUE WHEN state <> 'not_done';\n"
            "    CONTINUE WHEN a.attempt_limit IS NOT NULL AND attempts > a.attempt_limit;\n"
            "    ended := r.started + make_interval(secs => r.seconds);\n"
            "    IF a.kind = 'minutes' THEN\n"
            "      total := total + r.seconds;\n"
            "      met := total >= coalesce(a.target_minutes, 0) * 60;\n"
            "    ELSE\n"
            "      met := r.completed AND (a.kind <> 'lesson' OR (r.passed AND r.lesson = "
            "a.lesson))"
            "       AND r.hanzi_per_minute >= coalesce(a.target_hanzi_per_minute, 0)"
            "       AND coalesce(r.accuracy, 0) >= coalesce(a.target_accuracy, 0);\n"
            "    END IF;\n"
            "    IF met THEN\n"
            "      finished := ended;\n"
            "      state := CASE WHEN a.due IS NULL OR ended <= a.due THEN 'done' ELSE 'late'"
            " END;\n"
            "    END IF;\n"
            "  END LOOP;\n"
            "END $f$"),
        // The same answer as before for the student machines, from the rule above: late is not
        // done.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dazi_assignment_done(p_assignment bigint, p_name text,"
            " p_class text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER"
            " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "SELECT coalesce((SELECT s.state = 'done'"
            " FROM public.dazi_assignment_state(p_assignment, p_name, p_class) s), false)\n"
            "$f$"),
        // Whether a student may begin another attempt: the assignment is open and the attempts
        // so far are below its limit.
        QStringLiteral(
            "CREATE FUNCTION dazi_assignment_may_attempt(p_assignment bigint, p_name text,"
            " p_class text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER"
            " SET search_path = pg_catalog, public, pg_temp AS $f$\n"
            "SELECT coalesce((SELECT a.closed IS NULL"
            "  AND (a.attempt_limit IS NULL OR s.attempts < a.attempt_limit)"
            " FROM public.assignments a"
            " CROSS JOIN LATERAL public.dazi_assignment_state(a.id, p_name, p_class) s"
            " WHERE a.id = p_assignment AND a.class_name = p_class), false)\n"
            "$f$"),
        // For the teachers: every student of the class list and every student who made an
        // attempt, with the attempts and the state.
        QStringLiteral("CREATE VIEW school_assignment_status AS"
                       " SELECT a.id AS assignment_id, a.class_name, s.name, st.attempts, st.state,"
                       " st.finished"
                       " FROM assignments a"
                       " CROSS JOIN LATERAL (SELECT c.name FROM class_list_students c"
                       "   WHERE c.class_name = a.class_name"
                       "  UNION SELECT r.name FROM practice_runs r"
                       "   WHERE r.assignment_id = a.id AND r.class_name = a.class_name) s"
                       " CROSS JOIN LATERAL dazi_assignment_state(a.id, s.name, a.class_name) st"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dazi_grant_student_role(p_role name) RETURNS void"
            " LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  EXECUTE format('GRANT SELECT ON dazi_schema, assignments, school_class_lists"
            " TO %I', p_role);\n"
            "  EXECUTE format('GRANT EXECUTE ON FUNCTION dazi_put_practice(text, text, bigint,"
            " integer, text, text, bigint, integer, integer, integer, integer, real, text, text,"
            " boolean, boolean, bigint, text), dazi_put_practice(text, text, bigint, integer,"
            " text, text, bigint, integer, integer, integer, integer, real, text, text, boolean,"
            " boolean, bigint, text, text), dazi_assignment_done(bigint, text, text),"
            " dazi_assignment_may_attempt(bigint, text, text),"
            " dazi_put_practice_batch(text[], text[], bigint[], integer[], text[], text[],"
            " bigint[], integer[], integer[], integer[], integer[], real[], text[], text[],"
            " boolean[], boolean[], bigint[], text[], text[]) TO %I', p_role);\n"
            "END $f$"),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION dazi_assignment_state(bigint, text, text),"
                       " dazi_assignment_may_attempt(bigint, text, text) FROM PUBLIC"),
        // Every login the student machines were given before gets the new call too.
        QStringLiteral(
            "DO $d$ DECLARE g name; BEGIN"
            " FOR g IN SELECT DISTINCT r.rolname FROM pg_proc p"
            "  CROSS JOIN LATERAL aclexplode(p.proacl) x JOIN pg_roles r ON r.oid = x.grantee"
            "  WHERE p.proname = 'dazi_put_practice' AND x.privilege_type = 'EXECUTE'"
            "  AND x.grantee <> p.proowner LOOP"
            " PERFORM dazi_grant_student_role(g); END LOOP;"
            " END $d$"),
    };
}

// What the student machines counted of each report's typing, beside the checks' flags: NULL
// where a machine sent none. A report comes again (same test, student and sequence) when
// evidence that followed it found more: the server then takes the newer figures and adds the
// flags and reasons, and a report sent twice changes nothing. The results show the figures of
// the report they are made of.
QStringList evidenceStep() {
    // The figures of the row sent, where they are newer than those kept.
    const QString newer = QStringLiteral(
        "EXCLUDED.evidence_ms IS NOT NULL AND"
        " EXCLUDED.evidence_ms >= coalesce(reports.evidence_ms, -1)");
    // One SET clause per figure, joined into the ON CONFLICT part of dazi_put_reports further
    // down.
    QStringList figures;
    // These names are pasted into SQL as they stand, so they must be the columns added to reports
    // below. evidence_ms can be in the list although the condition tests it: in an UPDATE the
    // right-hand sides see the row as it was, so the seven figures change together or not at all.
    for (const char* column : {"keys_pressed", "characters_committed", "characters_taken_back",
                               "evidence_ms", "focus_losses", "ms_away", "exam_mode"}) {
        // EXCLUDED is the row that was sent and reports the row that is kept. If 45000 ms are kept
        // and 60000 arrive, the figures are replaced; if 60000 are kept and 45000 arrive, they
        // stay. A kept NULL counts as -1, so even evidence of 0 ms replaces it. The two-argument
        // arg() replaces each %1 and %2 in one pass.
        figures.append(QStringLiteral("%1 = CASE WHEN %2 THEN EXCLUDED.%1 ELSE reports.%1 END")
                           .arg(QLatin1String(column), newer));
    }
    // The old function is dropped because a longer argument list would make a second function
    // beside it instead of replacing it. On a conflict the flags are joined by OR: kept 1 and sent
    // 2 give 3. The received time, the name and the raw line are not in the SET list and stay as
    // first kept. The WHERE after it lets an update through just when it adds something; a row
    // that fails it is not returned, so it is not counted and its room is not notified.
    return {
        QStringLiteral("ALTER TABLE reports ADD COLUMN IF NOT EXISTS keys_pressed bigint,"
                       " ADD COLUMN IF NOT EXISTS characters_committed bigint,"
                       " ADD COLUMN IF NOT EXISTS characters_taken_back bigint,"
                       " ADD COLUMN IF NOT EXISTS evidence_ms bigint,"
                       " ADD COLUMN IF NOT EXISTS focus_losses bigint,"
                       " ADD COLUMN IF NOT EXISTS ms_away bigint,"
                       " ADD COLUMN IF NOT EXISTS exam_mode boolean"),
        QStringLiteral(
            "DROP FUNCTION dazi_put_reports(text[], text[], bigint[], bigint[], bytea[], text[],"
            " text[], bigint[], bytea[], text[], bigint[], boolean[], boolean[], bytea[], text[],"
            " bytea[], text[], integer[], integer[], integer[], integer[], bytea[], text[],"
            " boolean[], integer[], text[])"),
        QStringLiteral(
            "CREATE FUNCTION dazi_put_reports(p_machine text[], p_room text[], p_local bigint[],"
            " p_started_ms bigint[], p_sample bytea[], p_sample_text text[], p_sha256 text[],"
            " p_sequence bigint[], p_key bytea[], p_key_text text[], p_received_ms bigint[],"
            " p_after_end boolean[], p_parsed boolean[], p_name bytea[], p_name_text text[],"
            " p_class bytea[], p_class_text text[], p_correct integer[], p_elapsed integer[],"
            " p_cpm integer[], p_hpm integer[], p_line bytea[], p_line_text text[],"
            " p_trust_checked boolean[], p_trust_flags integer[], p_trust_reasons text[],"
            " p_keys bigint[], p_committed bigint[], p_taken_back bigint[],"
            " p_evidence_ms bigint[], p_focus_losses bigint[], p_ms_away bigint[],"
            " p_exam_mode boolean[])"
            " RETURNS integer LANGUAGE plpgsql AS $f$\n"
            "DECLARE kept integer; put_rooms text[];\n"
            "BEGIN\n"
            "  IF (SELECT count(DISTINCT coalesce(c, 0)) FROM unnest(ARRAY["
            "   cardinality(p_machine), cardinality(p_room), cardinality(p_local),"
            "   cardinality(p_started_ms), cardinality(p_sample), cardinality(p_sample_text),"
            "   cardinality(p_sha256), cardinality(p_sequence), cardinality(p_key),"
            "   cardinality(p_key_text), cardinality(p_received_ms), cardinality(p_after_end),"
            "   cardinality(p_parsed), cardinality(p_name), cardinality(p_name_text),"
            "   cardinality(p_class), cardinality(p_class_text), cardinality(p_correct),"
            "   cardinality(p_elapsed), cardinality(p_cpm), cardinality(p_hpm),"
            "   cardinality(p_line), cardinality(p_line_text), cardinality(p_trust_checked),"
            "   cardinality(p_trust_flags), cardinality(p_trust_reasons), cardinality(p_keys),"
            "   cardinality(p_committed), cardinality(p_taken_back), cardinality(p_evidence_ms),"
            "   cardinality(p_focus_losses), cardinality(p_ms_away),"
            "   cardinality(p_exam_mode)]) AS c) > 1 THEN\n"
            "    RAISE EXCEPTION 'dazi_put_reports: the arrays differ in length';\n"
            "  END IF;\n"
            "  PERFORM dazi_put_test(d.machine, d.room, d.local, d.started, NULL, d.sample,"
            "   d.sample_text, d.sha256)"
            "   FROM (SELECT DISTINCT ON (machine, local, started) machine, room, local,"
            "    started, sample, sample_text, sha256"
            "    FROM unnest(p_machine, p_room, p_local, p_started_ms, p_sample, p_sample_text,"
            "     p_sha256) AS x(machine, room, local, started, sample, sample_text, sha256))"
            "   AS d;\n"
            "  INSERT INTO students (key_gbk, key_text)"
            "   SELECT DISTINCT ON (x.k) x.k, x.t FROM unnest(p_key, p_key_text) AS x(k, t)"
            "   WHERE NOT EXISTS (SELECT 1 FROM students s WHERE s.key_gbk = x.k)"
            "   ORDER BY x.k ON CONFLICT DO NOTHING;\n"
            "  WITH put AS ("
            "   INSERT INTO reports (test_id, student_id, sequence, received,"
            "    after_end, parsed, name, name_text, class_name, class_text, correct_bytes,"
            "    elapsed_seconds, chars_per_minute, hanzi_per_minute, line, line_text,"
            "    trust_checked, trust_flags, trust_reasons, keys_pressed, characters_committed,"
            "    characters_taken_back, evidence_ms, focus_losses, ms_away, exam_mode)"
            "   SELECT t.id, s.id, u.sequence, to_timestamp(u.received / 1000.0), u.after_end,"
            "    u.parsed, u.name, u.name_text, u.class, u.class_text, u.correct, u.elapsed,"
            "    u.cpm, u.hpm, u.line, u.line_text, u.trust_checked, u.trust_flags,"
            "    u.trust_reasons, u.keys, u.committed, u.taken_back, u.evidence_ms,"
            "    u.focus_losses, u.ms_away, u.exam_mode"
            // A report twice in one batch (kept, then sent again with its evidence) is taken
            // once, as last sent: one row may be changed only once by a statement.
            "   FROM (SELECT DISTINCT ON (x.machine, x.local, x.started, x.key, x.sequence) x.*"
            "    FROM unnest(p_machine, p_local, p_started_ms, p_sequence, p_key, p_received_ms,"
            "     p_after_end, p_parsed, p_name, p_name_text, p_class, p_class_text, p_correct,"
            "     p_elapsed, p_cpm, p_hpm, p_line, p_line_text, p_trust_checked, p_trust_flags,"
            "     p_trust_reasons, p_keys, p_committed, p_taken_back, p_evidence_ms,"
            "     p_focus_losses, p_ms_away, p_exam_mode) WITH ORDINALITY"
            "     AS x(machine, local, started, sequence, key, received, after_end, parsed,"
            "     name, name_text, class, class_text, correct, elapsed, cpm, hpm, line,"
            "     line_text, trust_checked, trust_flags, trust_reasons, keys, committed,"
            "     taken_back, evidence_ms, focus_losses, ms_away, exam_mode, ord)"
            "    ORDER BY x.machine, x.local, x.started, x.key, x.sequence, x.ord DESC) AS u"
            "   JOIN teacher_machines m ON m.name = u.machine"
            "   JOIN tests t ON t.machine_id = m.id AND t.local_id = u.local"
            "    AND t.started = to_timestamp(u.started / 1000.0)"
            "   JOIN students s ON s.key_gbk = u.key"
            "   ORDER BY u.ord"
            "   ON CONFLICT (test_id, student_id, sequence) DO UPDATE SET"
            "    trust_checked = reports.trust_checked OR EXCLUDED.trust_checked,"
            "    trust_flags = reports.trust_flags | EXCLUDED.trust_flags,"
            // The reasons sent again hold those kept, followed by what came since.
            "    trust_reasons = CASE WHEN EXCLUDED.trust_reasons IS NULL"
            "      OR position(EXCLUDED.trust_reasons IN coalesce(reports.trust_reasons, '')) > 0"
            "     THEN reports.trust_reasons"
            "     WHEN reports.trust_reasons IS NULL"
            "      OR position(reports.trust_reasons IN EXCLUDED.trust_reasons) > 0"
            "     THEN EXCLUDED.trust_reasons"
            "     ELSE reports.trust_reasons || '；' || EXCLUDED.trust_reasons END, ") +
            figures.join(QStringLiteral(", ")) +
            QStringLiteral(
                "   WHERE (reports.trust_flags | EXCLUDED.trust_flags) <> reports.trust_flags"
                "    OR (EXCLUDED.trust_checked AND NOT reports.trust_checked)"
                "    OR (EXCLUDED.evidence_ms IS NOT NULL"
                "     AND EXCLUDED.evidence_ms > coalesce(reports.evidence_ms, -1))"
                "    OR (EXCLUDED.trust_reasons IS NOT NULL"
                "     AND position(EXCLUDED.trust_reasons IN coalesce(reports.trust_reasons, '')) "
                "= 0)"
                "   RETURNING test_id)"
                "  SELECT count(*), array_agg(DISTINCT r.name) INTO kept, put_rooms"
                "   FROM put JOIN tests t ON t.id = put.test_id JOIN rooms r ON r.id = t.room_id;\n"
                "  PERFORM pg_notify('dazi_results', room) FROM unnest(put_rooms) AS room;\n"
                "  RETURN kept;\n"
                "END $f$"),
        QStringLiteral(
            "CREATE OR REPLACE VIEW school_results AS"
            " SELECT DISTINCT ON (p.test_id, p.student_id) p.test_id, t.started, r.name AS room,"
            " s.key_text AS student_key, p.name_text AS name, p.class_text AS class_name,"
            " p.correct_bytes, p.elapsed_seconds, p.chars_per_minute, p.hanzi_per_minute,"
            " p.received,"
            " (SELECT bit_or(q.trust_flags) FROM reports q"
            "   WHERE q.test_id = p.test_id AND q.student_id = p.student_id) AS trust_flags,"
            " (SELECT string_agg(DISTINCT q.trust_reasons, '；') FROM reports q"
            "   WHERE q.test_id = p.test_id AND q.student_id = p.student_id) AS trust_reasons,"
            " p.keys_pressed, p.characters_committed, p.characters_taken_back, p.evidence_ms,"
            " p.focus_losses, p.ms_away, p.exam_mode"
            " FROM reports p JOIN tests t ON t.id = p.test_id JOIN rooms r ON r.id = t.room_id"
            " JOIN students s ON s.id = p.student_id WHERE p.parsed"
            " ORDER BY p.test_id, p.student_id, p.elapsed_seconds DESC, p.received DESC,"
            " p.id DESC"),
    };
}

// The server's tables, step by step: steps()[v] brings layout v to v + 1.
const QList<QStringList>& steps() {
    // The index of a step is the layout it starts from, so new steps go at the end. Editing an old
    // step has no effect on a server that is past it. ensureSchema() indexes this list up to
    // kSchemaVersion, which must therefore not be greater than its length. The first step creates
    // dazi_schema but puts no row in it; ensureSchema() writes the number. dazi_put_test finds or
    // makes the machine, the room and the test, reading again after an insert that met a conflict,
    // and sets the end time just while it is still NULL.
    static const QList<QStringList> all = {
        {
            QStringLiteral("CREATE TABLE dazi_schema (version integer NOT NULL)"),
            QStringLiteral("CREATE TABLE rooms (id serial PRIMARY KEY, name text NOT NULL UNIQUE)"),
            QStringLiteral("CREATE TABLE teacher_machines (id serial PRIMARY KEY,"
                           " name text NOT NULL UNIQUE)"),
            QStringLiteral("CREATE TABLE tests (id bigserial PRIMARY KEY,"
                           " machine_id integer NOT NULL REFERENCES teacher_machines,"
                           " room_id integer NOT NULL REFERENCES rooms,"
                           " local_id bigint NOT NULL,"
                           " started timestamptz NOT NULL,"
                           " ended timestamptz,"
                           " sample_first_line bytea NOT NULL,"
                           " sample_first_line_text text NOT NULL,"
                           " sample_sha256 text NOT NULL,"
                           " UNIQUE (machine_id, local_id, started))"),
            QStringLiteral("CREATE TABLE students (id bigserial PRIMARY KEY,"
                           " key_gbk bytea NOT NULL UNIQUE, key_text text NOT NULL)"),
            QStringLiteral("CREATE TABLE reports (id bigserial PRIMARY KEY,"
                           " test_id bigint NOT NULL REFERENCES tests,"
                           " student_id bigint NOT NULL REFERENCES students,"
                           " sequence bigint NOT NULL,"
                           " received timestamptz NOT NULL,"
                           " after_end boolean NOT NULL,"
                           " parsed boolean NOT NULL,"
                           " name bytea, name_text text, class_name bytea, class_text text,"
                           " correct_bytes integer, elapsed_seconds integer,"
                           " chars_per_minute integer, hanzi_per_minute integer,"
                           " line bytea NOT NULL, line_text text NOT NULL,"
                           " UNIQUE (test_id, student_id, sequence))"),
            QStringLiteral("CREATE INDEX reports_of_student ON reports (student_id, test_id)"),
            QStringLiteral("CREATE INDEX reports_of_class ON reports (class_text, test_id)"),
            // A test as one room sent it; the first report or the end makes the row, the end fills
            // in its time. Looked up first so that the many reports of a test do not rewrite it.
            QStringLiteral(
                "CREATE FUNCTION dazi_put_test(p_machine text, p_room text, p_local bigint,"
                " p_started_ms bigint, p_ended_ms bigint, p_sample bytea, p_sample_text text,"
                " p_sha256 text) RETURNS bigint LANGUAGE plpgsql AS $f$\n"
                "DECLARE m integer; r integer; t bigint; e timestamptz;\n"
                "  s timestamptz := to_timestamp(p_started_ms / 1000.0);\n"
                "BEGIN\n"
                "  SELECT id INTO m FROM teacher_machines WHERE name = p_machine;\n"
                "  IF m IS NULL THEN\n"
                "    INSERT INTO teacher_machines (name) VALUES (p_machine) ON CONFLICT DO "
                "NOTHING;\n"
                "    SELECT id INTO m FROM teacher_machines WHERE name = p_machine;\n"
                "  END IF;\n"
                "  SELECT id, ended INTO t, e FROM tests"
                "   WHERE machine_id = m AND local_id = p_local AND started = s;\n"
                "  IF t IS NULL THEN\n"
                "    SELECT id INTO r FROM rooms WHERE name = p_room;\n"
                "    IF r IS NULL THEN\n"
                "      INSERT INTO rooms (name) VALUES (p_room) ON CONFLICT DO NOTHING;\n"
                "      SELECT id INTO r FROM rooms WHERE name = p_room;\n"
                "    END IF;\n"
                "    INSERT INTO tests (machine_id, room_id, local_id, started, ended,"
                "     sample_first_line, sample_first_line_text, sample_sha256)"
                "     VALUES (m, r, p_local, s, to_timestamp(p_ended_ms / 1000.0), p_sample,"
                "     p_sample_text, p_sha256) ON CONFLICT DO NOTHING;\n"
                "    SELECT id, ended INTO t, e FROM tests"
                "     WHERE machine_id = m AND local_id = p_local AND started = s;\n"
                "  END IF;\n"
                "  IF p_ended_ms IS NOT NULL AND e IS NULL THEN\n"
                "    UPDATE tests SET ended = to_timestamp(p_ended_ms / 1000.0) WHERE id = t;\n"
                "  END IF;\n"
                "  RETURN t;\n"
                "END $f$"),
            // A report, once: a key the server already has is left as it is.
            QStringLiteral(
                "CREATE FUNCTION dazi_put_report(p_machine text, p_room text, p_local bigint,"
                " p_started_ms bigint, p_sample bytea, p_sample_text text, p_sha256 text,"
                " p_sequence bigint, p_key bytea, p_key_text text, p_received_ms bigint,"
                " p_after_end boolean, p_parsed boolean, p_name bytea, p_name_text text,"
                " p_class bytea, p_class_text text, p_correct integer, p_elapsed integer,"
                " p_cpm integer, p_hpm integer, p_line bytea, p_line_text text)"
                " RETURNS void LANGUAGE plpgsql AS $f$\n"
                "DECLARE t bigint; st bigint;\n"
                "BEGIN\n"
                "  t := dazi_put_test(p_machine, p_room, p_local, p_started_ms, NULL, p_sample,"
                "   p_sample_text, p_sha256);\n"
                "  SELECT id INTO st FROM students WHERE key_gbk = p_key;\n"
                "  IF st IS NULL THEN\n"
                "    INSERT INTO students (key_gbk, key_text) VALUES (p_key, p_key_text)"
                "     ON CONFLICT DO NOTHING;\n"
                "    SELECT id INTO st FROM students WHERE key_gbk = p_key;\n"
                "  END IF;\n"
                "  INSERT INTO reports (test_id, student_id, sequence, received, after_end, parsed,"
                "   name, name_text, class_name, class_text, correct_bytes, elapsed_seconds,"
                "   chars_per_minute, hanzi_per_minute, line, line_text)"
                "   VALUES (t, st, p_sequence, to_timestamp(p_received_ms / 1000.0), p_after_end,"
                "   p_parsed, p_name, p_name_text, p_class, p_class_text, p_correct, p_elapsed,"
                "   p_cpm, p_hpm, p_line, p_line_text) ON CONFLICT DO NOTHING;\n"
                "  IF FOUND THEN\n"
                "    PERFORM pg_notify('dazi_results', p_room);\n"
                "  END IF;\n"
                "END $f$"),
            // For the school's own reporting tools.
            QStringLiteral(
                "CREATE VIEW school_tests AS"
                " SELECT t.id AS test_id, r.name AS room, m.name AS teacher_machine, t.started,"
                " t.ended, t.sample_first_line_text AS sample_first_line, t.sample_sha256,"
                " (SELECT count(DISTINCT p.student_id) FROM reports p WHERE p.test_id = t.id)"
                "  AS students,"
                " (SELECT count(*) FROM reports p WHERE p.test_id = t.id) AS reports"
                " FROM tests t JOIN rooms r ON r.id = t.room_id"
                " JOIN teacher_machines m ON m.id = t.machine_id"),
            // Per test and student, the report the board shows: the readable one with the most
            // seconds, the later one of equals.
            QStringLiteral(
                "CREATE VIEW school_results AS"
                " SELECT DISTINCT ON (p.test_id, p.student_id) p.test_id, t.started, r.name AS "
                "room,"
                " s.key_text AS student_key, p.name_text AS name, p.class_text AS class_name,"
                " p.correct_bytes, p.elapsed_seconds, p.chars_per_minute, p.hanzi_per_minute,"
                " p.received"
                " FROM reports p JOIN tests t ON t.id = p.test_id JOIN rooms r ON r.id = t.room_id"
                " JOIN students s ON s.id = p.student_id WHERE p.parsed"
                " ORDER BY p.test_id, p.student_id, p.elapsed_seconds DESC, p.received DESC,"
                " p.id DESC"),
            QStringLiteral("CREATE VIEW school_class_results AS"
                           " SELECT class_name, test_id, started, room, count(*) AS students,"
                           " round(avg(chars_per_minute), 1) AS average_chars_per_minute,"
                           " round(avg(hanzi_per_minute), 1) AS average_hanzi_per_minute,"
                           " max(chars_per_minute) AS best_chars_per_minute"
                           " FROM school_results GROUP BY class_name, test_id, started, room"),
            QStringLiteral(
                "CREATE VIEW school_student_results AS"
                " SELECT student_key, name, class_name, test_id, started, room, chars_per_minute,"
                " hanzi_per_minute, correct_bytes, elapsed_seconds FROM school_results"),
        },
        // 1 to 2: what the teacher's checks found in each report (reports sent before are
        // unchecked), taken with the report; the results say whether any report of the student in
        // the test was flagged, and why.
        {
            QStringLiteral(
                "ALTER TABLE reports ADD COLUMN trust_checked boolean NOT NULL DEFAULT false,"
                " ADD COLUMN trust_flags integer NOT NULL DEFAULT 0,"
                " ADD COLUMN trust_reasons text"),
            QStringLiteral(
                "DROP FUNCTION dazi_put_report(text, text, bigint, bigint, bytea, text,"
                " text, bigint, bytea, text, bigint, boolean, boolean, bytea, text, bytea,"
                " text, integer, integer, integer, integer, bytea, text)"),
            QStringLiteral(
                "CREATE FUNCTION dazi_put_report(p_machine text, p_room text, p_local bigint,"
                " p_started_ms bigint, p_sample bytea, p_sample_text text, p_sha256 text,"
                " p_sequence bigint, p_key bytea, p_key_text text, p_received_ms bigint,"
                " p_after_end boolean, p_parsed boolean, p_name bytea, p_name_text text,"
                " p_class bytea, p_class_text text, p_correct integer, p_elapsed integer,"
                " p_cpm integer, p_hpm integer, p_line bytea, p_line_text text,"
                " p_trust_checked boolean, p_trust_flags integer, p_trust_reasons text)"
                " RETURNS void LANGUAGE plpgsql AS $f$\n"
                "DECLARE t bigint; st bigint;\n"
                "BEGIN\n"
                "  t := dazi_put_test(p_machine, p_room, p_local, p_started_ms, NULL, p_sample,"
                "   p_sample_text, p_sha256);\n"
                "  SELECT id INTO st FROM students WHERE key_gbk = p_key;\n"
                "  IF st IS NULL THEN\n"
                "    INSERT INTO students (key_gbk, key_text) VALUES (p_key, p_key_text)"
                "     ON CONFLICT DO NOTHING;\n"
                "    SELECT id INTO st FROM students WHERE key_gbk = p_key;\n"
                "  END IF;\n"
                "  INSERT INTO reports (test_id, student_id, sequence, received, after_end, parsed,"
                "   name, name_text, class_name, class_text, correct_bytes, elapsed_seconds,"
                "   chars_per_minute, hanzi_per_minute, line, line_text, trust_checked, "
                "trust_flags,"
                "   trust_reasons)"
                "   VALUES (t, st, p_sequence, to_timestamp(p_received_ms / 1000.0), p_after_end,"
                "   p_parsed, p_name, p_name_text, p_class, p_class_text, p_correct, p_elapsed,"
                "   p_cpm, p_hpm, p_line, p_line_text, p_trust_checked, p_trust_flags,"
                "   p_trust_reasons) ON CONFLICT DO NOTHING;\n"
                "  IF FOUND THEN\n"
                "    PERFORM pg_notify('dazi_results', p_room);\n"
                "  END IF;\n"
                "END $f$"),
            QStringLiteral(
                "CREATE OR REPLACE VIEW school_results AS"
                " SELECT DISTINCT ON (p.test_id, p.student_id) p.test_id, t.started, r.name AS "
                "room,"
                " s.key_text AS student_key, p.name_text AS name, p.class_text AS class_name,"
                " p.correct_bytes, p.elapsed_seconds, p.chars_per_minute, p.hanzi_per_minute,"
                " p.received,"
                " (SELECT bit_or(q.trust_flags) FROM reports q"
                "   WHERE q.test_id = p.test_id AND q.student_id = p.student_id) AS trust_flags,"
                " (SELECT string_agg(DISTINCT q.trust_reasons, '；') FROM reports q"
                "   WHERE q.test_id = p.test_id AND q.student_id = p.student_id) AS trust_reasons"
                " FROM reports p JOIN tests t ON t.id = p.test_id JOIN rooms r ON r.id = t.room_id"
                " JOIN students s ON s.id = p.student_id WHERE p.parsed"
                " ORDER BY p.test_id, p.student_id, p.elapsed_seconds DESC, p.received DESC,"
                " p.id DESC"),
        },
        // 2 to 3.
        practiceStep(),
        // 3 to 4: a batch of reports in one call, as arrays of one element per report, so that a
        // batch costs one wait for the server rather than one per report. Each statement sees what
        // the one before it put, and what other machines committed meanwhile.
        {
            QStringLiteral(
                "CREATE FUNCTION dazi_put_reports(p_machine text[], p_room text[], p_local "
                "bigint[],"
                " p_started_ms bigint[], p_sample bytea[], p_sample_text text[], p_sha256 text[],"
                " p_sequence bigint[], p_key bytea[], p_key_text text[], p_received_ms bigint[],"
                " p_after_end boolean[], p_parsed boolean[], p_name bytea[], p_name_text text[],"
                " p_class bytea[], p_class_text text[], p_correct integer[], p_elapsed integer[],"
                " p_cpm integer[], p_hpm integer[], p_line bytea[], p_line_text text[],"
                " p_trust_checked boolean[], p_trust_flags integer[], p_trust_reasons text[])"
                " RETURNS integer LANGUAGE plpgsql AS $f$\n"
                "DECLARE kept integer; put_rooms text[];\n"
                "BEGIN\n"
                // Arrays of unequal lengths would be padded with NULLs and rows lost on the way.
                "  IF (SELECT count(DISTINCT coalesce(c, 0)) FROM "
                "unnest(ARRAY[cardinality(p_machine),"
                "   cardinality(p_room), cardinality(p_local), cardinality(p_started_ms),"
                "   cardinality(p_sample), cardinality(p_sample_text), cardinality(p_sha256),"
                "   cardinality(p_sequence), cardinality(p_key), cardinality(p_key_text),"
                "   cardinality(p_received_ms), cardinality(p_after_end), cardinality(p_parsed),"
                "   cardinality(p_name), cardinality(p_name_text), cardinality(p_class),"
                "   cardinality(p_class_text), cardinality(p_correct), cardinality(p_elapsed),"
                "   cardinality(p_cpm), cardinality(p_hpm), cardinality(p_line),"
                "   cardinality(p_line_text), cardinality(p_trust_checked),"
                "   cardinality(p_trust_flags), cardinality(p_trust_reasons)]) AS c) > 1 THEN\n"
                "    RAISE EXCEPTION 'dazi_put_reports: the arrays differ in length';\n"
                "  END IF;\n"
                "  PERFORM dazi_put_test(d.machine, d.room, d.local, d.started, NULL, d.sample,"
                "   d.sample_text, d.sha256)"
                "   FROM (SELECT DISTINCT ON (machine, local, started) machine, room, local,"
                "    started, sample, sample_text, sha256"
                "    FROM unnest(p_machine, p_room, p_local, p_started_ms, p_sample, p_sample_text,"
                "     p_sha256) AS x(machine, room, local, started, sample, sample_text, sha256))"
                "   AS d;\n"
                // Looked up first so that keys the server has do not use up numbers of the
                // sequence.
                "  INSERT INTO students (key_gbk, key_text)"
                "   SELECT DISTINCT ON (x.k) x.k, x.t FROM unnest(p_key, p_key_text) AS x(k, t)"
                "   WHERE NOT EXISTS (SELECT 1 FROM students s WHERE s.key_gbk = x.k)"
                "   ORDER BY x.k ON CONFLICT DO NOTHING;\n"
                "  WITH put AS ("
                "   INSERT INTO reports (test_id, student_id, sequence, received, after_end,"
                "    parsed, name, name_text, class_name, class_text, correct_bytes,"
                "    elapsed_seconds, chars_per_minute, hanzi_per_minute, line, line_text,"
                "    trust_checked, trust_flags, trust_reasons)"
                "   SELECT t.id, s.id, u.sequence, to_timestamp(u.received / 1000.0), u.after_end,"
                "    u.parsed, u.name, u.name_text, u.class, u.class_text, u.correct, u.elapsed,"
                "    u.cpm, u.hpm, u.line, u.line_text, u.trust_checked, u.trust_flags,"
                "    u.trust_reasons"
                "   FROM unnest(p_machine, p_local, p_started_ms, p_sequence, p_key, p_received_ms,"
                "    p_after_end, p_parsed, p_name, p_name_text, p_class, p_class_text, p_correct,"
                "    p_elapsed, p_cpm, p_hpm, p_line, p_line_text, p_trust_checked, p_trust_flags,"
                "    p_trust_reasons) WITH ORDINALITY"
                "    AS u(machine, local, started, sequence, key, received, after_end, parsed,"
                "    name, name_text, class, class_text, correct, elapsed, cpm, hpm, line,"
                "    line_text, trust_checked, trust_flags, trust_reasons, ord)"
                "   JOIN teacher_machines m ON m.name = u.machine"
                "   JOIN tests t ON t.machine_id = m.id AND t.local_id = u.local"
                "    AND t.started = to_timestamp(u.started / 1000.0)"
                "   JOIN students s ON s.key_gbk = u.key"
                // In the order they were kept on the teacher's machine.
                "   ORDER BY u.ord"
                "   ON CONFLICT DO NOTHING RETURNING test_id)"
                "  SELECT count(*), array_agg(DISTINCT r.name) INTO kept, put_rooms"
                "   FROM put JOIN tests t ON t.id = put.test_id JOIN rooms r ON r.id = t.room_id;\n"
                "  PERFORM pg_notify('dazi_results', room) FROM unnest(put_rooms) AS room;\n"
                "  RETURN kept;\n"
                "END $f$"),
        },
        // 4 to 5.
        evidenceStep(),
        // 5 to 6.
        practiceViewStep(),
        // 6 to 7.
        practiceBatchStep(),
        // 7 to 8.
        assignmentStep(),
    };
    // A reference to the one static list, which is built on the first call and kept for the life
    // of the program. C++ makes that first call happen once even if two threads connect at the
    // same moment.
    return all;
}

}  // namespace

// Turns the setting into a connection string for Qt's PostgreSQL driver. There are three outcomes:
// both fields empty when nothing is set, a refusal in words for the user, or a connection to pass
// on to ResultsServerLink. Nothing is connected here, so a well-formed setting for a server that
// does not exist is accepted.
ResultsServerSetting checkResultsServerSetting(const QString& setting) {
    ResultsServerSetting checked;
    const QString trimmed = setting.trimmed();
    // Nothing but spaces counts as no server, which is not an error: the refusal stays empty as
    // well.
    if (trimmed.isEmpty()) {
        return checked;
    }
    // libpq knows both spellings of the scheme. They are tested before the '=' because a URI may
    // contain one in its parameters.
    const bool isUri = trimmed.startsWith(QLatin1String("postgresql://")) ||
                       trimmed.startsWith(QLatin1String("postgres://"));
    // Three forms are taken: a URI, a list of keyword=value pairs, or a bare word, which is read
    // as the name of a service. For example school becomes service='school'. A service name that
    // itself has '=' in it must be written out as a pair.
    const QString full = (isUri || trimmed.contains(QLatin1Char('=')))
                             ? trimmed
                             : QStringLiteral("service=") + quoted(trimmed);
    // Stays null unless libpq has a reason to give, and may still be null after a failure when
    // memory ran out; the message below covers both cases.
    char* parseError = nullptr;
    // The parse returns an entry for each option libpq knows and gives a value just to those
    // written in the string. Defaults are not filled in, so a password kept in the password file
    // does not show up here and does not cause a refusal.
    PQconninfoOption* options = PQconninfoParse(full.toUtf8().constData(), &parseError);
    if (!options) {
        // libpq's reason names a keyword, never a value.
        checked.refusal = QStringLiteral("成绩服务器的设置 ResultsServer 无法读懂（%1）")
                              .arg(parseError ? QString::fromUtf8(parseError).trimmed()
                                              : QStringLiteral("内存不足"));
        // The message was allocated by libpq and has to be released by libpq's own function. A
        // null pointer is accepted.
        PQfreemem(parseError);
        return checked;
    }
    // The options are written out anew as keyword='value', so that the driver gets one form
    // whichever of the three the user chose, with the values quoted in one way.
    QStringList parts;
    bool hasTimeout = false;
    bool hasName = false;
    bool hasPassword = false;
    // The array has no length; an entry with a null keyword ends it.
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        // A null value means the option was not written in the setting. An option given as empty
        // has a value and is kept.
        if (!option->val) {
            continue;
        }
        // The strings are copied out of libpq's memory, since the array is freed before the
        // refusals and the connection string are put together.
        const QString keyword = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        // Just noted here and judged after the loop. That way the array is freed in one place, and
        // the refusal about the password replaces one about a semicolon.
        if (keyword == QLatin1String("password")) {
            hasPassword = true;
        }
        // A timeout or a name that the user chose is kept; the defaults below are for settings
        // without them.
        hasTimeout = hasTimeout || keyword == QLatin1String("connect_timeout");
        hasName = hasName || keyword == QLatin1String("application_name");
        // The message names the keyword and leaves the value out. With several such options the
        // last one is reported, as each overwrites the refusal before it.
        if (value.contains(QLatin1Char(';'))) {
            // Qt's driver takes ';' as a separator between options.
            checked.refusal =
                QStringLiteral("成绩服务器的设置 ResultsServer 中 %1 的值含有分号，无法使用")
                    .arg(keyword);
        }
        parts.append(keyword + QLatin1Char('=') + quoted(value));
    }
    // After this line nothing may read options; what is needed has been copied into parts and the
    // flags.
    PQconninfoFree(options);
    // The refusal covers the URI form too, since libpq has already split user:password into
    // separate options by now. It tells the user where libpq looks for the password by itself.
    if (hasPassword) {
        checked.refusal = QStringLiteral(
            "成绩服务器的设置 ResultsServer 中含有密码（password=），为安全起见不使用这个设置。"
            "请把密码从中删去，放在 ~/.pgpass（或 PGPASSFILE 指定的文件、服务文件）中");
    }
    // On a refusal the connection stays empty, although parts holds a complete string by now.
    if (!checked.refusal.isEmpty()) {
        return checked;
    }
    // A server that does not answer is given up on after a while, and then tried again.
    if (!hasTimeout) {
        // The limit is in seconds, and libpq applies it to each host address it tries, so a name
        // with several addresses can take longer.
        parts.append(QStringLiteral("connect_timeout=10"));
    }
    // The server shows this name in its list of sessions, which tells this program's connections
    // from others.
    if (!hasName) {
        parts.append(QStringLiteral("application_name=dazi"));
    }
    // Spaces are libpq's separator between pairs. Since each value is in quotes, a space within a
    // value does no harm.
    checked.connection = parts.join(QLatin1Char(' '));
    return checked;
}

// Gives a short reason in Chinese for a driver's or server's error, with the first line of the
// original in brackets. It works by searching for known English phrases, so a server that answers
// in another language falls through to the general "连接失败", still with its own words behind it.
QString resultsServerReason(const QString& driverText) {
    const QString text = driverText.trimmed();
    // Ignores upper and lower case and looks through the whole text, not just the line that is
    // shown at the end.
    const auto has = [&text](const char* words) {
        return text.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    // The first match wins, so the order goes from particular to general. Newer libpq begins many
    // failures with "connection to server at ... failed:", also for a wrong password or a missing
    // database. Were the test for "connection to server" moved up, those would be reported as a
    // broken connection.
    QString reason;
    if (has("password authentication failed")) {
        reason = QStringLiteral("密码错误（服务器不接受 ~/.pgpass 或服务文件中的密码）");
    } else if (has("no password supplied")) {
        reason = QStringLiteral(
            "服务器要求密码，但 ~/.pgpass（或 PGPASSFILE、服务文件）中"
            "没有这台服务器的密码");
    } else if (has("no pg_hba.conf entry")) {
        reason =
            QStringLiteral("服务器不允许这台机器或这个用户连接（pg_hba.conf 中没有相应的一行）");
    } else if (has("database") && has("does not exist")) {
        reason = QStringLiteral("服务器上没有这个数据库");
    } else if (has("role") && has("does not exist")) {
        reason = QStringLiteral("服务器上没有这个用户");
    } else if (has("Connection refused") || has("No such file or directory")) {
        reason = QStringLiteral("服务器拒绝连接（服务器没有运行，或不在这个地址和端口上等待连接）");
    } else if (has("could not translate host name")) {
        reason = QStringLiteral("找不到服务器（主机名无法解析）");
    } else if (has("timeout expired") || has("timed out")) {
        reason = QStringLiteral("连接超时");
    } else if (has("service file") || has("definition of service")) {
        reason = QStringLiteral("服务文件中没有这个服务名");
    } else if (has("SSL")) {
        reason = QStringLiteral("加密连接（SSL）失败");
    } else if (has("server closed the connection") || has("terminating connection") ||
               has("no connection to the server") || has("connection to server")) {
        reason = QStringLiteral("与服务器的连接中断");
    } else if (has("permission denied")) {
        reason = QStringLiteral("服务器上的权限不够");
    } else {
        reason = QStringLiteral("连接失败");
    }
    // Later lines are usually libpq's hints or the failing statement and are cut. The text
    // "timeout expired" gives 连接超时（timeout expired）, and an empty text gives the reason alone,
    // without empty brackets. Both parts go into one arg() call, so a "%1" in the server's words
    // is not taken for a place to fill.
    const QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.isEmpty() ? reason : QStringLiteral("%1（%2）").arg(reason, first);
}

// Keeps the name and opens nothing. Qt registers connections by name for the whole process, so two
// links that live at the same time need different names; open() begins by removing whatever is
// registered under this one.
ResultsServerLink::ResultsServerLink(QString connectionName) : name_(std::move(connectionName)) {}

ResultsServerLink::~ResultsServerLink() {
    // Has to run on the thread that opened the connection, because a Qt SQL connection may be used
    // just there.
    disconnect();
}

// Brings the link back to its unconnected state and can be called again or before a connection was
// made. message_ is left alone on purpose of its callers: they set the reason first and then
// disconnect, and the reason must still be readable afterwards.
void ResultsServerLink::disconnect() {
    // A prepared query refers to the connection. Qt warns and leaves such queries unusable if the
    // connection is removed under them, so they go first.
    putPractice_.reset();
    putReports_.reset();
    putEnds_.reset();
    connected_ = false;
    // After an earlier disconnect() the name is no longer registered, and asking Qt for it would
    // give a warning and an invalid handle.
    if (QSqlDatabase::contains(name_)) {
        // The handle is a temporary and is gone at the end of this statement, so that none is left
        // when the name is removed on the next line. The false keeps Qt from opening a closed
        // connection just to close it.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
}

// The part that both kinds of login share. On false, message_ holds the reason and nothing stays
// registered under name_. On true the connection is open, but connected_ is still false: the
// callers set it after they have checked the tables.
bool ResultsServerLink::open(const QString& connection) {
    // A link can be opened again after a failure. Without this the old queries would outlive their
    // connection, as addDatabase() replaces one of the same name.
    disconnect();
    // Tested before anything is registered, so that a missing driver package is named as such
    // instead of appearing as a failed connection.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        message_ = QStringLiteral("本机缺少 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    // The entire connection string goes in as options, with no host, user or database set through
    // Qt's own setters. It takes effect when the connection is opened, so it must come before
    // open().
    db.setConnectOptions(connection);
    if (!db.open()) {
        // The database's own text is preferred because resultsServerReason() shows its first line
        // to the user; text() joins the driver's words to it and serves when the database gave
        // none.
        message_ = resultsServerReason(db.lastError().databaseText().isEmpty()
                                           ? db.lastError().text()
                                           : db.lastError().databaseText());
        // This local handle must be let go before disconnect() removes the connection. The error
        // had to be read before that, as it is lost with the handle.
        db = QSqlDatabase();
        disconnect();
        return false;
    }
    return true;
}

// The teacher machines' way in: it opens the connection, brings the tables up to the wanted layout
// and prepares the calls for reports. It does not prepare the call for practice, so sendPractice()
// answers "not connected" on such a link.
bool ResultsServerLink::connect(const QString& connection, int layout) {
    if (!open(connection)) {
        return false;
    }
    // Below the newest layout the calls this program sends may not exist yet: such a link only
    // brings the tables that far.
    layout_ = std::clamp(layout, 1, kSchemaVersion);
    // prepare() runs after ensureSchema(), because the server checks that a function exists when a
    // statement using it is prepared. For an older layout it is skipped, and send() then refuses
    // by its check of layout_. Both calls leave their reason in message_.
    if (!ensureSchema(layout_) || (layout_ == kSchemaVersion && !prepare())) {
        // Also drops a query that prepare() made before the other one failed.
        disconnect();
        return false;
    }
    // Set last, so that the link does not count as connected while its tables or queries are not
    // ready.
    connected_ = true;
    return true;
}

// The student machines' way in. It reads the layout and changes no table, so where connect() would
// upgrade, this one refuses with a message that says what to do. The layout has to be exactly
// kSchemaVersion. The calls for reports are not prepared, so send() refuses on such a link.
bool ResultsServerLink::connectStudentMachine(const QString& connection) {
    if (!open(connection)) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    // Captures db by reference so that it can let go of the handle before the connection is
    // removed; a copy would leave the outer handle in place. After a call the function must return
    // at once, since db is empty.
    const auto failed = [this, &db](const QString& why) {
        message_ = why;
        db = QSqlDatabase();
        disconnect();
        return false;
    };
    // The version of the tables; 0 when there are none, -1 (with why) when it cannot be read.
    QString why;
    // Written as a function called on the spot so that its query is destroyed before the version
    // is judged. A query still alive would hold the connection when failed() removes it.
    const int version = [&db, &why] {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT to_regclass('dazi_schema') IS NOT NULL")) ||
            !query.next()) {
            why = query.lastError().text();
            return -1;
        }
        // to_regclass gives NULL for a table that does not exist, where naming the table directly
        // would raise an error. An empty database is thereby told apart from a failed question.
        if (!query.value(0).toBool()) {
            return 0;
        }
        // An empty table gives NULL, which toInt() turns into 0, the same answer as for no table.
        if (!query.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) || !query.next()) {
            why = query.lastError().text();
            return -1;
        }
        return query.value(0).toInt();
    }();
    // The student machines' login may not make or change the tables: a teacher machine of this
    // version brings them up to date when it connects, and gives the login its rights.
    const QString older =
        QStringLiteral("请先让一台装有本版本打字程序的教师机连接服务器，由它更新服务器上的表格");
    // The table exists but this login may not read it. The cause may be tables from before the
    // student login got its rights, or a role that was not given them; the two cannot be told
    // apart from here, so the message names both and the call that grants the rights. The search
    // is on the server's raw words, before they are put into Chinese.
    if (version < 0 && why.contains(QLatin1String("permission denied"))) {
        return failed(QStringLiteral("服务器上的表格还是旧版本，或者学生机的用户还没有得到权限："
                                     "%1（表格已是新版本时，由表格的所有者执行 "
                                     "SELECT dazi_grant_student_role('用户名')）")
                          .arg(older));
    }
    if (version < 0) {
        return failed(
            QStringLiteral("无法读取服务器上表格的版本：%1").arg(resultsServerReason(why)));
    }
    // Takes in 0, a database without tables, which is then shown as version 0.
    if (version < kSchemaVersion) {
        return failed(QStringLiteral("服务器上的表格还是旧版本（版本 %1，本程序需要版本 %2）：%3")
                          .arg(version)
                          .arg(kSchemaVersion)
                          .arg(older));
    }
    // With a newer layout the functions may take other arguments or mean something else, so
    // nothing is sent.
    if (version > kSchemaVersion) {
        return failed(QStringLiteral("服务器上的成绩表格由较新版本的打字程序建立（版本 %1，本程序"
                                     "只认识到版本 %2），本程序不向其中写入。请升级本机的打字程序")
                          .arg(version)
                          .arg(kSchemaVersion));
    }
    // From here the version is known to be the program's own, so the batch function with the
    // arguments below exists. The query is kept as a member, so that it is prepared once per
    // connection and not once per batch.
    putPractice_ = std::make_unique<QSqlQuery>(db);
    // One parameter per column, each an array with one element per revision.
    QStringList casts;
    // The 19 types in the order of the function's parameters and of the columns in sendPractice().
    // The casts tell the server how to read each literal, so that {7,8} is taken as bigint[] for
    // the local ids and as integer[] for the revisions.
    for (const char* type : {"text", "text", "bigint", "integer", "text", "text", "bigint",
                             "integer", "integer", "integer", "integer", "real", "text", "text",
                             "boolean", "boolean", "bigint", "text", "text"}) {
        casts.append(QStringLiteral("CAST(? AS %1[])").arg(QLatin1String(type)));
    }
    if (!putPractice_->prepare(QStringLiteral("SELECT dazi_put_practice_batch(%1)")
                                   .arg(casts.join(QStringLiteral(", "))))) {
        // The reason is read before reset() destroys the query that holds it.
        const QString reason = resultsServerReason(putPractice_->lastError().text());
        putPractice_.reset();
        return failed(reason);
    }
    // Recorded so that layout_ does not keep the value of an earlier connection made by this
    // object.
    layout_ = kSchemaVersion;
    connected_ = true;
    return true;
}

// Sends a batch and returns true when the server has taken it or when there was nothing to send.
// On false nothing of the batch can be counted on as kept, and the caller keeps the rows to send
// them again. After a failed statement the link is closed and has to be connected anew; a link
// that was not ready is just reported.
bool ResultsServerLink::sendPractice(const QList<PracticeRevision>& rows) {
    // The query is tested as well as the flag, since a teacher's link is connected but has no call
    // for practice.
    if (!connected_ || !putPractice_) {
        message_ = QStringLiteral("没有连接到服务器");
        return false;
    }
    // Saves a wait for the server. It comes after the check of the connection, so an empty batch
    // on a closed link is still reported as false.
    if (rows.isEmpty()) {
        return true;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    // Closes the link because the error may mean that the connection itself is gone, and a later
    // call should not run into the same dead connection. message_ is set first, and the handle is
    // dropped before disconnect() removes the connection.
    const auto failed = [this, &db](const QSqlError& error) {
        message_ = resultsServerReason(error.text());
        db.rollback();
        db = QSqlDatabase();
        disconnect();
        return false;
    };
    // Has to match the number of casts prepared in connectStudentMachine(); the loop below
    // advances through the columns without testing for the end.
    constexpr int kColumns = 19;
    // One literal per parameter. Each row adds exactly one element to each column, so that element
    // n of all columns together makes up row n again on the server.
    std::vector<ArrayColumn> columns(kColumns);
    // The server refuses a NUL in text; names are what the student typed.
    const auto text = [](QString value) {
        value.remove(QChar(0));
        return value;
    };
    // For the columns that may be NULL: nothing typed means no value, which the server's reports
    // can tell from an empty text. The name and the class do not go through here, because those
    // columns must have a value of at least one character.
    const auto textOrNull = [&text](ArrayColumn& column, const QString& value) {
        if (value.isEmpty()) {
            column.null();
        } else {
            column.text(text(value));
        }
    };
    for (const PracticeRevision& row : rows) {
        // Walks along the columns in the order of the function's parameters. Both branches of a
        // condition have to write one element and move on by one column; a branch that wrote none
        // would shift the later values and make the arrays differ in length.
        auto column = columns.begin();
        column++->text(text(row.machine));
        // These two words are fixed by a CHECK on the table; another spelling would make the whole
        // batch fail.
        column++->text(row.kind == PracticeRevision::Course ? QStringLiteral("course")
                                                            : QStringLiteral("practice"));
        column++->number(row.localId);
        column++->number(row.revision);
        column++->text(text(row.name));
        column++->text(text(row.className));
        // As milliseconds, which the function divides by 1000.0 to keep the fraction: 1500 becomes
        // 1.5 seconds after the epoch.
        column++->time(row.started);
        column++->number(row.seconds);
        column++->number(row.correctBytes);
        column++->number(row.charsPerMinute);
        column++->number(row.hanziPerMinute);
        // NULL means the accuracy is not known. Where an assignment is judged the server counts
        // that as 0, so such a run does not meet a target for accuracy above 0.
        if (row.accuracy) {
            column++->real(*row.accuracy);
        } else {
            column++->null();
        }
        textOrNull(*column++, row.textName);
        textOrNull(*column++, row.lesson);
        column++->boolean(row.completed);
        column++->boolean(row.passed);
        // NULL marks practice that belongs to no assignment. An id that the server no longer has
        // is not an error either; the function stores NULL for it.
        if (row.assignmentId) {
            column++->number(*row.assignmentId);
        } else {
            column++->null();
        }
        textOrNull(*column++, row.wrongCharacters);
        // An empty map is sent as NULL, which is also what runs from before this column have. If
        // the map has entries but none with a positive count, mistakesJson() returns {} and that
        // is what is kept.
        if (row.characterMistakes.isEmpty()) {
            column++->null();
        } else {
            column++->text(mistakesJson(row.characterMistakes));
        }
    }
    // One statement: its own transaction on the server.
    QSqlQuery& query = *putPractice_;
    // Placeholders are bound by position. For two rows with the local ids 7 and 8 the third
    // parameter is the text {7,8}. Binding replaces the values of the batch before, so the same
    // prepared query serves again.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        query.bindValue(static_cast<int>(i), columns[i].literal());
    }
    // The function returns the number of rows it inserted, and that number is not read: fewer than
    // were sent just means that the server had some of them already.
    const bool done = query.exec();
    // Copied before finish(), which may clear the error, and before failed() destroys the query.
    const QSqlError error = query.lastError();
    // Releases the result so that the query can be bound and run for the next batch.
    query.finish();
    if (!done) {
        // As for the reports: the server keeps each revision once, so the batch is sent again.
        return failed(error);
    }
    return true;
}

// Brings the tables from the layout they have to the one asked for, within one transaction.
// PostgreSQL can undo CREATE and ALTER like other statements, so if a step fails the server is
// left at the layout it had, not between two. It leaves the connection open on failure; connect()
// closes it.
bool ResultsServerLink::ensureSchema(int layout) {
    layout = std::clamp(layout, 1, kSchemaVersion);
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    // The reason is taken from the query before the rollback. The rollback also frees the lock, so
    // another machine that is waiting can go on and try for itself.
    const auto failed = [this, &db](const QString& what, const QSqlQuery& query) {
        message_ =
            QStringLiteral("%1：%2").arg(what, resultsServerReason(query.lastError().text()));
        db.rollback();
        return false;
    };
    // The lock taken next lasts until the end of the transaction, so the transaction has to be
    // open first; without it the lock would be gone again after its own statement.
    if (!db.transaction()) {
        message_ = resultsServerReason(db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    // Two teacher machines meeting an empty database at once make the tables once.
    if (!query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7403190)"))) {
        return failed(QStringLiteral("无法锁定服务器上的表格"), query);
    }
    // Asked after the lock is held. A machine that had to wait sees here what the other one
    // committed and finds the tables ready; had it looked before waiting, it would try to create
    // them a second time.
    if (!query.exec(QStringLiteral("SELECT to_regclass('dazi_schema') IS NOT NULL")) ||
        !query.next()) {
        return failed(QStringLiteral("无法读取服务器上的表格"), query);
    }
    // 0 stands for a database without tables, so that the loop below starts at the first step.
    int version = 0;
    if (query.value(0).toBool()) {
        if (!query.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) || !query.next()) {
            return failed(QStringLiteral("无法读取服务器上表格的版本"), query);
        }
        version = query.value(0).toInt();
    }
    // The tables are left as they are, since this program does not know what the later layouts
    // changed. The query has no error to report here, so the message is put together directly and
    // the transaction ended by hand.
    if (version > layout) {
        message_ = QStringLiteral(
                       "服务器上的成绩表格由较新版本的打字程序建立（版本 %1，本程序只认识到版本 "
                       "%2），本程序不向其中写入。请升级本机的打字程序")
                       .arg(version)
                       .arg(layout);
        db.rollback();
        return false;
    }
    // Step numbers are the old layouts: from 5 to 8 it runs steps 5, 6 and 7, and from 0 to 8 the
    // entire list. When the version is already the one asked for, the loop does nothing and the
    // transaction ends having changed nothing.
    for (int step = version; step < layout; ++step) {
        // The statements of a step build on one another, for example a table, then its index, then
        // the function that fills it, so they are run in the order of the list and the first
        // failure stops them.
        for (const QString& statement : steps().at(step)) {
            if (!query.exec(statement)) {
                return failed(QStringLiteral("无法在服务器上建立表格"), query);
            }
        }
    }
    // The number is written once for all the steps just run, in the same transaction, so it cannot
    // be ahead of the tables or behind them.
    if (version < layout) {
        // dazi_schema has a single row: the first set-up inserts it and later ones change it.
        query.prepare(version == 0 ? QStringLiteral("INSERT INTO dazi_schema (version) VALUES (?)")
                                   : QStringLiteral("UPDATE dazi_schema SET version = ?"));
        query.addBindValue(layout);
        if (!query.exec()) {
            return failed(QStringLiteral("无法记下服务器上表格的版本"), query);
        }
    }
    // A commit can fail too, for instance when the connection breaks. Success is not reported
    // before it has gone through, and it is also what releases the lock for other machines.
    if (!db.commit()) {
        message_ = QStringLiteral("无法在服务器上建立表格：%1")
                       .arg(resultsServerReason(db.lastError().text()));
        db.rollback();
        return false;
    }
    return true;
}

// Prepares the two calls that send() uses, once per connection. On failure it may leave a query
// behind; connect() clears that up by disconnecting.
bool ResultsServerLink::prepare() {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    putReports_ = std::make_unique<QSqlQuery>(db);
    putEnds_ = std::make_unique<QSqlQuery>(db);
    // One parameter per column, each an array with one element per row: a batch is one
    // statement and one wait for the server, however many rows it holds.
    const auto arrays = [](const QStringList& types) {
        // Given text and bigint, for example, this returns "CAST(? AS text[]), CAST(? AS
        // bigint[])". The casts make the server read each bound text as an array of that type.
        QStringList casts;
        for (const QString& type : types) {
            casts.append(QStringLiteral("CAST(? AS %1[])").arg(type));
        }
        return casts.join(QLatin1String(", "));
    };
    // The 33 types in the order of the parameters of dazi_put_reports and of the report columns in
    // send(). The last seven are the figures of the typing evidence.
    if (!putReports_->prepare(
            QStringLiteral("SELECT dazi_put_reports(%1)")
                .arg(arrays({"text",    "text",    "bigint",  "bigint", "bytea",  "text",
                             "text",    "bigint",  "bytea",   "text",   "bigint", "boolean",
                             "boolean", "bytea",   "text",    "bytea",  "text",   "integer",
                             "integer", "integer", "integer", "bytea",  "text",   "boolean",
                             "integer", "text",    "bigint",  "bigint", "bigint", "bigint",
                             "bigint",  "bigint",  "boolean"})))) {
        message_ = resultsServerReason(putReports_->lastError().text());
        return false;
    }
    // A test's end comes once per test: each is put by itself, in the one statement.
    if (!putEnds_->prepare(
            QStringLiteral("SELECT count(dazi_put_test(machine, room, local, started, ended,"
                           " sample, sample_text, sha256)) FROM unnest(%1)"
                           " AS u(machine, room, local, started, ended, sample, sample_text,"
                           " sha256)")
                .arg(arrays(
                    {"text", "text", "bigint", "bigint", "bigint", "bytea", "text", "text"})))) {
        // The count around dazi_put_test in this statement makes the server call it for each row
        // of the arrays and answer with one row instead of one per test.
        message_ = resultsServerReason(putEnds_->lastError().text());
        return false;
    }
    return true;
}

// Sends rows of two kinds, reports and ends of tests, as at most two statements in one
// transaction. On true the whole list is on the server; an empty list is true as well. On false
// the caller must take the rows as not sent. Sending them again is harmless, because reports are
// matched by test, student and sequence, and a test that has its end keeps it.
bool ResultsServerLink::send(const QList<OutboxRow>& rows) {
    // A link opened for an older layout is connected but has no prepared calls, hence the test of
    // layout_ and of the query besides the flag.
    if (!connected_ || layout_ != kSchemaVersion || !putReports_) {
        message_ = QStringLiteral("没有连接到服务器");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    // The error comes in as a value of its own, not as a reference into a query, so it stays
    // readable although disconnect() destroys the queries. Rolling back takes away a first
    // statement that went through when the second one fails.
    const auto failed = [this, &db](const QSqlError& error) {
        message_ = resultsServerReason(error.text());
        db.rollback();
        // The handle goes before the connection is removed.
        db = QSqlDatabase();
        disconnect();
        return false;
    };
    // The counts must match the types in prepare(). The two kinds share seven columns that
    // describe the test; an end has its end time besides, which makes 8, and a report has 26 more,
    // which makes 33.
    constexpr int kReportColumns = 33;
    constexpr int kEndColumns = 8;
    std::vector<ArrayColumn> reports(kReportColumns);
    std::vector<ArrayColumn> ends(kEndColumns);
    // Counted so that a statement without rows can be left out; the number of ends follows from
    // the length of the list.
    qsizetype reportCount = 0;
    for (const OutboxRow& row : rows) {
        const OutboxTest& test = row.test;
        // A reference, so the elements are added to the chosen batch itself. The other batch gets
        // nothing for this row, so the two sets of arrays may differ in length from each other but
        // not within themselves.
        std::vector<ArrayColumn>& columns = row.isReport ? reports : ends;
        reportCount += row.isReport ? 1 : 0;
        auto column = columns.begin();
        column++->text(test.machine);
        column++->text(test.room);
        column++->number(test.localId);
        column++->time(test.started);
        // The end time sits between the start and the sample, as in the column list of the
        // statement for ends. Reports leave it out; the server's function passes NULL in its
        // place, which does not touch an end already recorded.
        if (!row.isReport) {
            column++->time(test.ended);
        }
        // Sent twice, as the original GBK bytes and as readable text. The bytes keep what the
        // conversion to text might not bring back.
        column++->bytes(test.sampleFirstLine);
        column++->text(textOf(test.sampleFirstLine));
        column++->text(QString::fromLatin1(test.sampleHash));
        if (row.isReport) {
            // A line that cannot be parsed is not dropped. It goes to the server with parsed set
            // to false and its raw bytes, so it can be looked at later, while the views of results
            // leave it out.
            const std::optional<results::ReportFigures> figures =
                results::parseReportLine(row.line);
            column++->number(row.reportSequence);
            // These bytes identify the student on the server: the students table is unique by
            // them, and the text beside them is for reading.
            column++->bytes(row.scoreKey);
            column++->text(textOf(row.scoreKey));
            // The row's own time of receipt is sent, so a batch that waits for a lost connection
            // still shows when each report came in.
            column++->time(row.received);
            column++->boolean(row.afterEnd);
            column++->boolean(figures.has_value());
            if (figures) {
                column++->bytes(figures->name);
                // Just the text copy loses the spaces around it, so that a padded name is shown
                // and grouped like an unpadded one. The bytes on the line before keep the padding.
                column++->text(textOf(figures->name).trimmed());
                column++->bytes(figures->className);
                column++->text(textOf(figures->className).trimmed());
                column++->number(figures->correctBytes);
                column++->number(figures->elapsedSeconds);
                column++->number(figures->charsPerMinute);
                column++->number(figures->hanziPerMinute);
            } else {
                // The eight columns of the other branch: name and class as bytes and as text, and
                // four numbers. The count has to follow that branch, or the later values of this
                // row would land in the wrong columns.
                for (int i = 0; i < 8; ++i) {
                    column++->null();
                }
            }
            column++->bytes(row.line);
            column++->text(textOf(row.line));
            column++->boolean(row.trust.checked);
            column++->number(row.trust.flags);
            // NULL tells the server that there is no reason to add; its merge then leaves the
            // reasons it already has.
            if (row.trust.reasons.isEmpty()) {
                column++->null();
            } else {
                column++->text(row.trust.reasonText());
            }
            // The order is that of the columns added in evidenceStep(). The elapsed milliseconds
            // also decide which figures are newer: the server replaces the ones it has when the
            // value sent is at least as large.
            const results::TypingEvidence& evidence = row.trust.evidence;
            if (evidence.present) {
                column++->number(evidence.keysPressed);
                column++->number(evidence.charactersCommitted);
                column++->number(evidence.charactersTakenBack);
                column++->number(evidence.elapsedMs);
                column++->number(evidence.focusLosses);
                column++->number(evidence.msAway);
                column++->boolean(evidence.examMode);
            } else {
                // One NULL for each of the seven figures. With evidence_ms NULL the server keeps
                // the figures it has, so a report sent without evidence does not wipe out evidence
                // that came before.
                for (int i = 0; i < 7; ++i) {
                    column++->null();
                }
            }
        }
    }
    // Opened after the columns are built, so that the server's transaction does not stay open
    // while lines are parsed here. Reports and ends then become visible together or not at all.
    if (!db.transaction()) {
        return failed(db.lastError());
    }
    // Used for both statements: binds one literal per placeholder, runs the query and releases its
    // result, so that the prepared query is ready for the next batch. The numbers that the
    // server's functions return are not read.
    const auto put = [](QSqlQuery& query, const std::vector<ArrayColumn>& columns) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            query.bindValue(static_cast<int>(i), columns[i].literal());
        }
        const bool done = query.exec();
        query.finish();
        return done;
    };
    // A report can be the first the server hears of a test. dazi_put_reports makes the row of the
    // test itself when it is missing, so the reports do not have to wait for the end to be sent.
    if (reportCount > 0 && !put(*putReports_, reports)) {
        return failed(putReports_->lastError());
    }
    // True when at least one row was an end: of 50 rows with 48 reports, two are ends and this
    // runs. If the test is not on the server yet, dazi_put_test creates it with its end time
    // already filled in.
    if (reportCount < rows.size() && !put(*putEnds_, ends)) {
        return failed(putEnds_->lastError());
    }
    // The notifications that the server's function raised for the rooms are delivered at this
    // commit, so a listener that reads the results on hearing one finds the new rows there.
    if (!db.commit()) {
        // The answer to the commit may be what was lost: the rows are sent again later and the
        // server keeps each key once.
        return failed(db.lastError());
    }
    return true;
}

}  // namespace dazi::school
