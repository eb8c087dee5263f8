// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/trust/report_checks.h"

#include <algorithm>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "typing/speed.h"

namespace dazi::teacher {

using results::TrustNote;

namespace {

// Judges score reports by what is remembered of the test: who fetched the sample, from which
// address and when, and the last report under each name. Sample fetches fill two tables, one by
// name and one by address; a report is then checked for origin, figures, time and pace, and
// becomes the last report for the next one. Evidence lines are checked against that last report,
// and their flags wait in the name's state until the next readable report takes them. Names are
// cut to kNameBytes everywhere, so that sign-in, report and evidence meet under one key. Findings
// only add flags to a note; no report is turned away.
constexpr qsizetype kNameBytes = protocol::ScoreReportLine::kKeyLength;

// The person as the line carries it: everything before its figures, blanks included, so that it
// is the sign-in line's person byte for byte; the line's score key where the figures cannot be
// read.
QByteArray sentPerson(const QByteArray& line, const protocol::ScoreReportLine* report) {
    if (report) {
        // The figures are composed again without a person, which gives the tail the line should
        // end with; what stands before it is the person exactly as sent. If the line's figures are
        // written differently from compose()'s, the tail does not match and the line's own key is
        // used.
        protocol::ScoreReportLine figures = *report;
        figures.person.clear();
        const QByteArray tail = figures.compose();
        if (line.endsWith(tail)) {
            return line.first(line.size() - tail.size());
        }
    }
    return protocol::ScoreReportLine::keyOf(line);
}

QString nameText(const QByteArray& key) {
    // Names travel as GBK bytes padded with blanks. This text is for messages only; lookups use
    // the raw key.
    const QString text = fromGbk(key).trimmed();
    return text.isEmpty() ? QStringLiteral("（空名字）") : text;
}

QString seconds(qint64 ms) {
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
    return QString::number((ms + 500) / 1000);
}

template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

QByteArray TrustLedger::keyOfSignIn(const QByteArray& signInLine) {
    // The prefix belongs to the sign-in line and not to the name, so it must go before the cut or
    // the key would lose two bytes of the name. The cut is by bytes, as it is for reports.
    const QByteArray person = signInLine.startsWith("xm") ? signInLine.mid(2) : signInLine;
    return person.left(kNameBytes);
}

bool TrustLedger::fetchedFrom(const QByteArray& person, const QHostAddress& peer) const {
    // A lookup only: asking about an unknown person must not create an entry and use up room in
    // the table.
    const auto it = names_.constFind(person.left(kNameBytes));
    if (it == names_.cend()) {
        return false;
    }
    const QString address = addressText(peer);
    return std::any_of(it->fetches.begin(), it->fetches.end(),
                       [&address](const Fetch& f) { return f.address == address; });
}

QString TrustLedger::addressText(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    // The same machine can appear as plain IPv4 or as IPv4 mapped into IPv6. Addresses are
    // compared as text throughout, so both must give the same string or one machine would count as
    // two.
    if (isIpv4) {
        return QHostAddress(ipv4).toString();
    }
    return address.toString();
}

// For example "ab", CR LF, "cd", LF is 7 bytes: less 2 for the LFs and 1 for the CR leaves the 4
// that can be typed.
qint64 TrustLedger::mostCorrectBytes(const QByteArray& sample) {
    // Each line end ends a line and is never typed into a row: LF, and the CR before it.
    return sample.size() - sample.count('\n') - sample.count("\r\n");
}

// Limits are kept, since they are settings and not part of a test. The continued mark is cleared
// too, so continueTest() has to come after startTest() or forget() to have an effect. A size of -1
// switches off the sample check.
void TrustLedger::forget() {
    namesWithEvidence_ = 0;
    continued_ = false;
    names_.clear();
    addresses_.clear();
    mostCorrect_ = -1;
}

TrustLedger::NameState* TrustLedger::nameState(const QByteArray& key) {
    const auto it = names_.find(key);
    if (it != names_.end()) {
        return &it.value();
    }
    // At the bound only new names are refused; known ones are still found above. Callers must cope
    // with null. The pointer returned is into the hash, so it may be used only until another name
    // is inserted.
    if (names_.size() >= kMaxNames) {
        return nullptr;
    }
    return &names_[key];
}

void TrustLedger::sampleFetched(const QByteArray& signInLine, const QHostAddress& peer,
                                qint64 atMs) {
    const QByteArray key = keyOfSignIn(signInLine);
    const QString address = addressText(peer);
    NameState* name = nameState(key);
    if (!name) {
        return;
    }
    if (static_cast<int>(name->fetches.size()) >= kMaxFetchesPerName) {
        // Fetches stay in order of arrival: the oldest goes first and back() is the latest, which
        // checkTime relies on.
        name->fetches.erase(name->fetches.begin());
    }
    name->fetches.push_back({address, atMs});
    AddressState& byAddress = addresses_[address];
    // The test is <= on purpose: the list may grow to 65, one more than the bound, and that extra
    // name is what tells checkOrigin that this is a whole room. With < it would stop at 64 and the
    // address would never count as one.
    if (static_cast<int>(byAddress.names.size()) <= kMaxNamesPerAddress &&
        !contains(byAddress.names, key)) {
        byAddress.names.push_back(key);
    }
}

void TrustLedger::checkOrigin(const QByteArray& key, const QString& address, NameState* name,
                              TrustNote& note) const {
    const QString who = nameText(key);
    // A null name means the table was full, and is treated like a name without a fetch.
    if (!name || name->fetches.empty()) {
        note.add(results::kNoSampleFetched,
                 QStringLiteral("本场测试没有以“%1”的名字取过样文").arg(who));
    } else {
        bool fetchedHere = false;
        QStringList fetchers;
        for (const Fetch& fetch : name->fetches) {
            // One matching fetch among those kept is enough, so a student who changed machines may
            // report from either. The list of addresses is only for the message, each named once.
            fetchedHere = fetchedHere || fetch.address == address;
            if (!fetchers.contains(fetch.address)) {
                fetchers.append(fetch.address);
            }
        }
        if (!fetchedHere) {
            note.add(results::kOtherAddress,
                     QStringLiteral("报告来自 %1，样文却是 %2 取走的")
                         .arg(address, fetchers.join(QStringLiteral("、"))));
        }
    }
    if (name) {
        // Recorded before the count is tested, so the first report from a second machine is
        // flagged already, and so is every later one in this test. Once the list is full, further
        // addresses are not added.
        if (!contains(name->reportAddresses, address) &&
            static_cast<int>(name->reportAddresses.size()) < kMaxAddressesPerName) {
            name->reportAddresses.push_back(address);
        }
        if (name->reportAddresses.size() > 1) {
            QStringList all;
            for (const QString& each : name->reportAddresses) {
                all.append(each);
            }
            note.add(results::kTwoAddresses, QStringLiteral("“%1”从 %2 台机器报告：%3")
                                                 .arg(who)
                                                 .arg(all.size())
                                                 .arg(all.join(QStringLiteral("、"))));
        }
    }
    // An address that fetched nothing raises no flag here; it has no other name to be held against
    // it. One that fetched for this name as well as for others is also left alone.
    const auto byAddress = addresses_.constFind(address);
    if (byAddress != addresses_.constEnd() && !byAddress->names.empty() &&
        static_cast<int>(byAddress->names.size()) <= kMaxNamesPerAddress &&
        !contains(byAddress->names, key)) {
        QStringList others;
        for (const QByteArray& other : byAddress->names) {
            others.append(nameText(other));
        }
        note.add(results::kAddressForOthers,
                 QStringLiteral("%1 取样文时用的是别的名字（%2），却替“%3”报告")
                     .arg(address, others.join(QStringLiteral("、")), who));
    }
}

void TrustLedger::checkTime(const NameState* name, const QString& address, qint32 elapsedSeconds,
                            qint32 correctBytes, qint64 atMs, TrustNote& note) const {
    // The latest fetch from the report's own machine, else the latest of any; without one the
    // seconds have nothing to be measured against, but the pace still has.
    const Fetch* fetch = nullptr;
    if (name && !name->fetches.empty()) {
        fetch = &name->fetches.back();
        // Searched from the newest back, so the first match is the latest fetch from this machine.
        // If none matches, the latest from anywhere stays chosen.
        for (auto it = name->fetches.rbegin(); it != name->fetches.rend(); ++it) {
            if (it->address == address) {
                fetch = &*it;
                break;
            }
        }
    }
    // A clock set back between fetch and report would give a negative time, which is taken as 0.
    const qint64 sinceFetchMs = fetch ? std::max<qint64>(0, atMs - fetch->atMs) : 0;
    const qint64 claimedMs = static_cast<qint64>(elapsedSeconds) * 1000;
    // With the default limits and a fetch 60 s ago, ahead is 2000 + 3000 = 5000 ms and behind is
    // 15000 + 6000 = 21000 ms. Claims from 39 to 65 s pass; 38 or 66 is flagged.
    const qint64 ahead =
        limits_.aheadToleranceMs + sinceFetchMs * limits_.aheadTolerancePercent / 100;
    const qint64 behind =
        limits_.behindToleranceMs + sinceFetchMs * limits_.behindTolerancePercent / 100;
    if (!fetch) {
        // nothing to compare the seconds with
    } else if (claimedMs > sinceFetchMs + ahead) {
        note.add(results::kSecondsDoNotMatch,
                 QStringLiteral("报告说已过了 %1 秒，取样文以来却只过了 %2 秒")
                     .arg(elapsedSeconds)
                     .arg(seconds(sinceFetchMs)));
    } else if (claimedMs < sinceFetchMs - behind) {
        note.add(results::kSecondsDoNotMatch,
                 QStringLiteral("报告说只过了 %1 秒，取样文以来却已过了 %2 秒")
                     .arg(elapsedSeconds)
                     .arg(seconds(sinceFetchMs)));
    }

    // Against the last report: the interval and the pace. A clock that started again belongs to
    // a new fetch (the student started the test again); without one it went back.
    qint32 gainedBytes = correctBytes;
    // These starting values measure the pace over the whole test. They stand when there is no
    // earlier report, or when the last one is older than the chosen fetch and so belongs to an
    // attempt before the restart.
    qint32 gainedSeconds = elapsedSeconds;
    if (name && name->hasLast && (!fetch || name->last.atMs >= fetch->atMs)) {
        const qint64 gapMs = atMs - name->last.atMs;
        if (gapMs < limits_.minReportGapMs) {
            note.add(results::kTooSoon,
                     QStringLiteral("与上一次报告只隔了 %1 秒（学生机每 30 秒报告一次）")
                         .arg(seconds(gapMs)));
        }
        if (elapsedSeconds < name->last.elapsedSeconds) {
            note.add(results::kSecondsDoNotMatch,
                     QStringLiteral("秒数 %1 比上一次报告的 %2 还少，其间没有重新取样文")
                         .arg(elapsedSeconds)
                         .arg(name->last.elapsedSeconds));
            // The difference in seconds would be negative, so no pace can be worked out from it.
            return;
        }
        gainedBytes = correctBytes - name->last.correctBytes;
        gainedSeconds = elapsedSeconds - name->last.elapsedSeconds;
    }
    // Bytes per minute at the limit: a Chinese character is two bytes.
    const qint64 limitBytesPerMinute = static_cast<qint64>(limits_.paceLimitHanziPerMinute) * 2;
    // Cross-multiplied to avoid the rounding of a division. At 400 characters a minute the limit
    // is 800 bytes: over 30 s, 400 bytes give 24000 against 24000 and pass, while 401 are flagged.
    // A gain within the same second counts as taking 1 s, and a loss of correct bytes is not
    // checked.
    if (gainedBytes > 0 &&
        static_cast<qint64>(gainedBytes) * 60 > limitBytesPerMinute * std::max(gainedSeconds, 1)) {
        // Characters a minute are bytes / 2 * 60 / seconds, hence the factor 30: 600 bytes in 30 s
        // make 600.
        const qint64 pace = static_cast<qint64>(gainedBytes) * 30 / std::max(gainedSeconds, 1);
        note.add(results::kInhumanPace,
                 QStringLiteral("%1 秒内多打对了 %2 字节，合每分钟 %3 个汉字，超过了人能打到的 %4")
                     .arg(std::max(gainedSeconds, 1))
                     .arg(gainedBytes)
                     .arg(pace)
                     .arg(limits_.paceLimitHanziPerMinute));
    }
}

TrustNote TrustLedger::reportArrived(const QByteArray& line, const QHostAddress& peer,
                                     qint64 atMs) {
    TrustNote note;
    note.checked = true;
    const std::optional<protocol::ScoreReportLine> report = protocol::ScoreReportLine::parse(line);
    // The key is cut to the same length as in keyOfSignIn; without that a longer person would not
    // find its own fetch.
    const QByteArray key = sentPerson(line, report ? &*report : nullptr).left(kNameBytes);
    const QString address = addressText(peer);
    NameState* name = nameState(key);
    if (continued_ && name && name->fetches.empty()) {
        const qint64 seconds = report ? report->elapsedSeconds : 0;
        // The fetch is dated back by the seconds the report claims: 90 s reported at 500000 ms
        // puts it at 410000. This has to happen before the checks below, which then find a fetch
        // from this address that agrees with the time. Later reports of the name are measured
        // against it.
        name->fetches.push_back({address, atMs - seconds * 1000});
        AddressState& byAddress = addresses_[address];
        if (static_cast<int>(byAddress.names.size()) <= kMaxNamesPerAddress &&
            !contains(byAddress.names, key)) {
            byAddress.names.push_back(key);
        }
    }
    checkOrigin(key, address, name, note);
    if (!report) {
        // Such a line is still checked for origin, but it neither counts as a report nor replaces
        // the last one, and waiting evidence flags stay for the next readable report.
        return note;  // no figures to check
    }
    const Speeds speeds = computeSpeeds(report->correctBytes, report->elapsedSeconds);
    // Both speeds are computed again from the bytes and seconds of the report, and one that
    // differs is enough for the flag.
    if (speeds.charsPerMinute != report->charsPerMinute ||
        speeds.hanziPerMinute != report->hanziPerMinute) {
        note.add(
            results::kSpeedsDoNotFollow,
            QStringLiteral("%1 个字符/%2 秒应是每分钟 %3 字符（%4 个汉字），报告的却是 %5（%6）")
                .arg(report->correctBytes)
                .arg(report->elapsedSeconds)
                .arg(speeds.charsPerMinute)
                .arg(speeds.hanziPerMinute)
                .arg(report->charsPerMinute)
                .arg(report->hanziPerMinute));
    }
    if (mostCorrect_ >= 0 && report->correctBytes > mostCorrect_) {
        note.add(results::kMoreThanSample, QStringLiteral("正确字节 %1 比样文的 %2 字节还多")
                                               .arg(report->correctBytes)
                                               .arg(mostCorrect_));
    }
    checkTime(name, address, report->elapsedSeconds, report->correctBytes, atMs, note);
    if (name) {
        name->hasLast = true;
        // Must come after checkTime, which compares with the report before this one; stored
        // earlier, the report would be compared with itself.
        name->last = {atMs, report->elapsedSeconds, report->correctBytes};
        checkEvidenceOf(*name, note);
    }
    return note;
}

void TrustLedger::checkEvidenceOf(NameState& name, TrustNote& note) {
    ++name.reports;
    // The evidence of a report comes right after it: by the second report the first one's is
    // there, from any machine that sends evidence at all.
    if (!name.hasEvidence && name.reports >= 2 && namesWithEvidence_ >= limits_.evidenceRoom) {
        note.add(results::kEvidenceMissing,
                 QStringLiteral("这台学生机没有发来打字记录，本场另有 %1 名学生的机器发来了")
                     .arg(namesWithEvidence_));
    }
    // Flags found since the last report are handed over once and then cleared, so they are not
    // repeated. The evidence figures themselves stay and go with each report until newer ones
    // replace them.
    note.merge(name.evidenceNote);
    name.evidenceNote = {};
    if (name.hasEvidence) {
        note.evidence = name.evidence;
    }
}

bool TrustLedger::evidenceArrived(const protocol::EvidenceLine& line, const QHostAddress& peer,
                                  TrustNote* note, QByteArray* key) {
    const QByteArray name = line.person.left(kNameBytes);
    const QString address = addressText(peer);
    // Looked up without inserting: evidence alone must not create a name that has neither fetched
    // nor reported.
    const auto it = names_.find(name);
    if (it == names_.end()) {
        return false;
    }
    NameState& state = it.value();
    const bool fetchedHere =
        std::any_of(state.fetches.begin(), state.fetches.end(),
                    [&address](const Fetch& f) { return f.address == address; });
    if (!fetchedHere) {
        return false;
    }
    // Counts students and not lines, so a machine that sends evidence repeatedly adds 1. The
    // missing-evidence check depends on this.
    if (!state.hasEvidence) {
        ++namesWithEvidence_;
    }
    state.hasEvidence = true;
    // Values are matched by position, so their order must follow the members of TypingEvidence.
    // Newer evidence replaces the old as a whole.
    state.evidence = {true,
                      line.keysPressed,
                      line.charactersCommitted,
                      line.charactersTakenBack,
                      line.elapsedMs,
                      line.focusLosses,
                      line.msAway,
                      line.examMode};
    TrustNote found;
    found.checked = true;
    found.evidence = state.evidence;
    // Against the report it follows: every correct byte came into the rows as part of a
    // committed character, at most two bytes each.
    if (state.hasLast && state.last.elapsedSeconds == line.elapsedSeconds &&
        state.last.correctBytes > 2 * line.charactersCommitted) {
        // Compared only when the seconds are equal, since otherwise the evidence describes another
        // moment than the stored report. With 100 characters committed, 200 correct bytes pass and
        // 201 are flagged.
        found.add(results::kEvidenceContradicts,
                  QStringLiteral("报告有 %1 个正确字节，学生机却只录入了 %2 个字（至多 %3 字节）")
                      .arg(state.last.correctBytes)
                      .arg(line.charactersCommitted)
                      .arg(2 * line.charactersCommitted));
    }
    if (line.charactersCommitted >= limits_.fewKeysAfterCharacters &&
        static_cast<double>(line.keysPressed) <
            limits_.leastKeysPerCharacter * static_cast<double>(line.charactersCommitted)) {
        // With the default limits, 30 characters need at least 15 key presses: 14 are flagged.
        // Below 30 characters the ratio is not judged.
        found.add(results::kFewKeysPerCharacter,
                  QStringLiteral("码长 %1：%2 个字只按了 %3 次键，输入法每个字至少要按一次键")
                      .arg(state.evidence.keysPerCharacter(), 0, 'f', 2)
                      .arg(line.charactersCommitted)
                      .arg(line.keysPressed));
    }
    // Time away from the test window: in exam mode any of it, otherwise more than the limit.
    if (line.examMode && line.focusLosses > 0) {
        found.add(results::kLeftExamWindow,
                  QStringLiteral("考试模式下离开了测试窗口 %1 次，共 %2 秒")
                      .arg(line.focusLosses)
                      .arg(seconds(line.msAway)));
    } else if (line.msAway > limits_.awayLimitMs) {
        // Reached outside exam mode, or in it when no focus loss was counted, so one evidence line
        // gets at most one of the two flags. Exactly the limit still passes.
        found.add(results::kLongAway, QStringLiteral("离开测试窗口 %1 次，共 %2 秒，超过了 %3 秒")
                                          .arg(line.focusLosses)
                                          .arg(seconds(line.msAway))
                                          .arg(seconds(limits_.awayLimitMs)));
    }
    // Flags stay with the student: the next report takes them (and its evidence) into the
    // history.
    TrustNote kept = found;
    // Only the flags wait for the next report; checkEvidenceOf adds the figures from the name's
    // state. Merging keeps the flags of several evidence lines that arrive between two reports.
    kept.evidence = {};
    state.evidenceNote.merge(kept);
    // Either output may be null when the caller does not want it; the name's state has been
    // updated by then in any case.
    if (note) {
        *note = found;
    }
    if (key) {
        *key = name;
    }
    return true;
}

}  // namespace dazi::teacher
