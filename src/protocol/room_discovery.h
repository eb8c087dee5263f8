// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding the teacher machine on the local network when the system's name service does not know
// its name, and the teacher's notice to the room. Both ends: the student's search (a question to
// every IPv4 subnet and multicast DNS), the teacher console's answers and its notice, and the
// student program's ear for that notice. Every wait keeps the calling thread's events flowing.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUdpSocket>

#include "protocol/room_datagram.h"

namespace dazi::protocol {

// What a teacher console tells the room when its test starts; the only notice a student program
// shows.
inline constexpr char16_t kReadyNotice[] = u"教师机已准备好，你现在可以开始“向教师机提交信息”了。";

// Where the room's datagrams go and come from, for the whole process: the installation's ports on
// every IPv4 subnet. Tests that must not reach the machine's real networks switch it off or
// point it elsewhere; the room's classes take it when they are made.
struct RoomNetwork {
    bool enabled = true;
    // Empty: directedBroadcasts().
    QList<QHostAddress> targets;
    quint16 queryPort = kTeacherQueryPort;
    quint16 noticePort = kStudentNoticePort;
};
RoomNetwork& roomNetwork();

// The room's key as the datagrams use it: the RoomKey setting's bytes, empty for none.
QByteArray roomKey();

// The directed broadcast address of every IPv4 subnet of the interfaces that are up (loopback
// aside).
QList<QHostAddress> directedBroadcasts();

// Whether the system's name service finds the host (a name or an address literal) within
// timeoutMs.
bool nameServiceFinds(const QString& host, int timeoutMs);
// The addresses the system's name service gives for the host within timeoutMs; none when it
// finds nothing in that time.
QList<QHostAddress> nameServiceAddresses(const QString& host, int timeoutMs);

// A teacher machine found on the local network: its address and the room it names (empty when it
// named none).
struct FoundTeacher {
    QHostAddress address;
    QString room;
    bool operator==(const FoundTeacher&) const = default;
};

struct LocalSearch {
    // Nothing is asked when off.
    bool enabled = roomNetwork().enabled;
    // Where the question goes; empty: directedBroadcasts().
    QList<QHostAddress> targets = roomNetwork().targets;
    quint16 queryPort = roomNetwork().queryPort;
    // How long answers are gathered: long enough for a second room to answer too.
    int waitMs = 1500;
    // Also ask multicast DNS for "<name>.local" (through Avahi, when it runs); never with a key.
    bool multicastDns = true;
    // More consoles than this for one name is no room; later answers are dropped.
    int maxFound = 8;
    // Signs the question and takes only answers signed with it; empty: the unsigned room.
    QByteArray key = roomKey();
};

// Asks the local network for the teacher console of that computer name, and multicast DNS for
// the machine of that name. Only an answer for this very question counts: from the query port,
// with its nonce and the name asked. One entry per address, in the order they came.
QList<FoundTeacher> searchLocalNetwork(const QString& name, const LocalSearch& search = {});

// A teacher console's side: answers the questions for its computer name while it is started,
// asks the room whether another console answers for the same name, and sends the notice to the
// student programs. Datagrams that are not exactly a question for its name, or an answer to its
// own question from the query port, are dropped; with a key, so is every one not signed with it,
// and every copy of one already heard.
class RoomResponder : public QObject {
    Q_OBJECT

  public:
    explicit RoomResponder(QObject* parent = nullptr);

    // Where it listens and sends; the installation's ports and every subnet unless a test moves
    // them. Taken at the next start.
    void setPorts(quint16 queryPort, quint16 noticePort) {
        queryPort_ = queryPort;
        noticePort_ = noticePort;
    }
    void setTargets(const QList<QHostAddress>& targets) { targets_ = targets; }
    void setBindAddress(const QHostAddress& address) { bindAddress_ = address; }
    // The room's key; taken from the RoomKey setting when it is made.
    void setKey(const QByteArray& key) { key_ = key; }

    // Starts answering for the computer name (capital letters), naming the room. False with the
    // reason in *error when the query port cannot be had. With the room network off it does
    // nothing and says so by true.
    bool start(const QByteArray& name, const QString& room, QString* error);
    void stop();
    bool isAnswering() const { return socket_.state() == QAbstractSocket::BoundState; }
    quint16 queryPort() const { return queryPort_; }

    // Asks the room for this name; another console's answer (or its own question) is told by
    // otherConsole.
    void probe();
    // The notice to every student program of the room, sent from the query port.
    void sendNotice(const QString& text);

    // Questions for its name heard from others, and answers sent (a flood of questions from one
    // address is not answered without end, and costs the other askers nothing).
    int questionsHeard() const { return questionsHeard_; }
    int answersSent() const { return answersSent_; }

  signals:
    // Another console answers for the same name; told once per address.
    void otherConsole(const QHostAddress& address, const QString& room);

  private:
    void readPending();
    QList<QHostAddress> targets() const;
    QByteArray signedNow(RoomDatagram datagram) const;
    bool withinBudget(const QHostAddress& asker);
    void noteOtherConsole(const QHostAddress& address, const QString& room);

    QUdpSocket socket_;
    bool enabled_ = roomNetwork().enabled;
    quint16 queryPort_ = roomNetwork().queryPort;
    quint16 noticePort_ = roomNetwork().noticePort;
    QList<QHostAddress> targets_ = roomNetwork().targets;
    QHostAddress bindAddress_{QHostAddress::AnyIPv4};
    QByteArray key_ = roomKey();
    ReplayGuard heard_;
    QByteArray name_;
    QString room_;
    QSet<quint32> ownNonces_;
    QSet<QHostAddress> othersTold_;
    int questionsHeard_ = 0;
    int answersSent_ = 0;
    // A budget of answers per second for each asking address: a flood of questions gets no flood
    // of answers, and one machine's flood leaves the others their answers.
    qint64 budgetSecond_ = -1;
    QHash<quint32, int> answeredThisSecond_;
};

// A student program's ear for the teacher's notice: notices from the query port for the given
// teacher name (capital letters), with a key only those signed with it and heard for the first
// time. Everything else is dropped.
class NoticeListener : public QObject {
    Q_OBJECT

  public:
    explicit NoticeListener(QObject* parent = nullptr);

    // Listens on the notice port of every local address, beside any other program on this machine
    // that does too. False with the reason in *error when the port cannot be had, or (without a
    // reason) when the room network is off.
    bool listen(const QByteArray& teacherName, QString* error,
                quint16 noticePort = roomNetwork().noticePort,
                quint16 senderPort = roomNetwork().queryPort);
    void stop();
    bool isListening() const { return socket_.state() == QAbstractSocket::BoundState; }
    // The room's key; taken from the RoomKey setting when it is made.
    void setKey(const QByteArray& key) { key_ = key; }

  signals:
    // The sender is the console's address, so that a student can tell its own teacher's notice.
    void noticeReceived(const QString& text, const QHostAddress& sender);

  private:
    void readPending();

    QUdpSocket socket_;
    QByteArray teacherName_;
    quint16 senderPort_ = kTeacherQueryPort;
    QByteArray key_ = roomKey();
    ReplayGuard heard_;
};

// Reads one pending datagram of at most kMaxRoomDatagram bytes; a longer one is dropped unread.
// Nothing when there was none or it was too long.
std::optional<QByteArray> takeRoomDatagram(QUdpSocket& socket, QHostAddress* sender,
                                           quint16* senderPort);

}  // namespace dazi::protocol
