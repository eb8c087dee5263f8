// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <vector>

#include "protocol/evidence_line.h"
#include "results/trust_note.h"

namespace dazi::teacher {

// The limits the checks hold reports to. Times are the teacher's own clock, in milliseconds.
struct TrustLimits {
    // The most a person types: 400 Chinese characters (800 bytes) a minute. The fastest typists
    // of Chinese keep up 200 to 250 characters a minute through a contest's minutes, and a fast
    // typist of plain letters some 700 letters; a 30-second stretch may run above a typist's
    // average, so twice the best average still flags only what no hand does (the 2000 characters
    // a minute of a made-up line) and never an honest student. A setting (dazi.ini, PaceLimit).
    int paceLimitHanziPerMinute = 400;
    // How far ElapsedSeconds may run ahead of the time since the sample was fetched. The student's
    // clock starts only after the sample has arrived, so it can only be behind; its ticks are
    // coarse timers, which may each come up to 5 % early, hence the share, and 2 s cover the
    // whole seconds on both sides.
    qint64 aheadToleranceMs = 2000;
    int aheadTolerancePercent = 5;
    // How far it may fall behind: a student machine that is very busy loses ticks, and the
    // sample takes a moment to load. 15 s and 10 % are far more than that.
    qint64 behindToleranceMs = 15000;
    int behindTolerancePercent = 10;
    // A student machine reports every 30 of its ticks, after the last report's answer: two
    // reports of one student come at least some 28.5 s apart. 25 s leaves room for a late
    // connection before an early one.
    qint64 minReportGapMs = 25000;
    // 码长 below this, over at least kFewKeysAfterCharacters characters, is no typing: an input
    // method takes at least a key for each character (a Wubi phrase of four characters takes
    // four), plain letters one each; half a key a character is text that came from elsewhere.
    double leastKeysPerCharacter = 0.5;
    qint64 fewKeysAfterCharacters = 30;
    // A machine is missing evidence when at least this many others of the room sent theirs.
    int evidenceRoom = 3;
    // The most time a student may spend away from the test window in all: 30 s is a whole
    // report interval. Clicking beside the window or an input method's own window takes a
    // second or two; half a minute elsewhere is another program used during the test. In exam
    // mode any focus loss is flagged. A setting (dazi.ini, AwayLimit, in seconds).
    qint64 awayLimitMs = 30000;
};

// The teacher's checks of every report, from what the servers see: who fetched the sample, from
// which address and when, and every report with its sender's address. Nothing here changes an
// answer or a stored report: a report is only given a note of what looks wrong with it.
//
// Origin: a report for a name that fetched no sample; from another address than the fetch's;
// one name reported from two addresses; an address that fetched under other names reporting for
// this one. A room behind one address (a router that translates the room's addresses, or a
// simulated room on one machine) fetches and reports for every name from that address: an
// address that fetched for this name is never the wrong one, so such a room raises no flag,
// while a machine that fetched as one student and reports for another does.
//
// Figures, time and pace: the speeds must follow from the correct bytes and the seconds by the
// student's own formula; the correct bytes may not exceed the sample's; the seconds must agree
// with the time since the fetch (TrustLimits); two reports of one student come a report interval
// apart, and the correct bytes gained between them stay under the pace limit.
//
// One object per test, on one thread; startTest() begins afresh. Memory is bounded: at most
// kMaxNames names and, per name and per address, a few fetches and addresses.
class TrustLedger {
  public:
    static constexpr int kMaxNames = 65536;
    static constexpr int kMaxFetchesPerName = 8;
    static constexpr int kMaxAddressesPerName = 8;
    // An address that fetched for more names than this is taken for a whole room behind one
    // address: no report from it is flagged for being made for another name.
    static constexpr int kMaxNamesPerAddress = 64;

    explicit TrustLedger(TrustLimits limits = {}) : limits_(limits) {}

    const TrustLimits& limits() const { return limits_; }
    void setLimits(const TrustLimits& limits) { limits_ = limits; }

    // A new test with this sample: what earlier tests left is forgotten.
    void startTest(const QByteArray& sample) {
        forget();
        setSample(sample);
    }
    // Forgets every fetch and report, and the sample: until setSample() no report is held to a
    // sample's size.
    void forget();
    // The test goes on from a teacher program that was killed: the students fetched their
    // samples from that one, so a name's first report here stands for its fetch (from its
    // address, its seconds before) instead of being flagged for none.
    void continueTest() { continued_ = true; }
    // The sample the servers hand out, whose size bounds the correct bytes.
    void setSample(const QByteArray& sample) { mostCorrect_ = mostCorrectBytes(sample); }

    // A student machine asked for the sample with this sign-in line ("xm", name, four blanks,
    // class), from that address, at that moment.
    void sampleFetched(const QByteArray& signInLine, const QHostAddress& peer, qint64 atMs);

    // A report arrived from that address at that moment: checked against what came before, and
    // remembered for the reports that follow.
    results::TrustNote reportArrived(const QByteArray& line, const QHostAddress& peer, qint64 atMs);

    // An evidence line from that address. It is taken only from an address that fetched the
    // sample under its name (from anywhere else it says nothing of that student's typing):
    // false, and nothing else happens. Otherwise *note holds the evidence and what it
    // contradicts in the report it follows (checked, no flag when nothing), and *key the name;
    // the same flags come again with the student's next report, so that they are kept with it.
    bool evidenceArrived(const protocol::EvidenceLine& line, const QHostAddress& peer,
                         results::TrustNote* note, QByteArray* key);

    // Whether the sample was fetched under this person's name from that address in this test:
    // the only address whose evidence and typing log speak for that student.
    bool fetchedFrom(const QByteArray& person, const QHostAddress& peer) const;

    // The name a sign-in line fetches for: the score key its reports will carry.
    static QByteArray keyOfSignIn(const QByteArray& signInLine);
    // An address as one text, an IPv4 address given as IPv6 written as the IPv4 one.
    static QString addressText(const QHostAddress& address);
    // The correct bytes a sample can give at most: its bytes without line ends.
    static qint64 mostCorrectBytes(const QByteArray& sample);

  private:
    struct Fetch {
        QString address;
        qint64 atMs = 0;
    };
    struct LastReport {
        qint64 atMs = 0;
        qint32 elapsedSeconds = 0;
        qint32 correctBytes = 0;
    };
    struct NameState {
        std::vector<Fetch> fetches;            // the latest kMaxFetchesPerName
        std::vector<QString> reportAddresses;  // at most kMaxAddressesPerName
        bool hasLast = false;
        LastReport last;
        int reports = 0;
        bool hasEvidence = false;
        results::TypingEvidence evidence;
        // What the latest evidence found, given to the next report.
        results::TrustNote evidenceNote;
    };
    struct AddressState {
        std::vector<QByteArray> names;  // fetched for; at most kMaxNamesPerAddress + 1
    };

    NameState* nameState(const QByteArray& key);
    void checkOrigin(const QByteArray& key, const QString& address, NameState* name,
                     results::TrustNote& note) const;
    // Counts the report, and gives its note what the evidence so far says.
    void checkEvidenceOf(NameState& name, results::TrustNote& note);
    void checkTime(const NameState* name, const QString& address, qint32 elapsedSeconds,
                   qint32 correctBytes, qint64 atMs, results::TrustNote& note) const;

    TrustLimits limits_;
    int namesWithEvidence_ = 0;
    bool continued_ = false;
    qint64 mostCorrect_ = -1;  // unknown until a test starts
    QHash<QByteArray, NameState> names_;
    QHash<QString, AddressState> addresses_;
};

}  // namespace dazi::teacher
