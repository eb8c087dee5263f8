// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange.h"

#include <QHash>
#include <QTcpSocket>
#include <QTimer>

#include "protocol/connection_watch.h"
#include "protocol/lines.h"

namespace dazi::classroom {

namespace {

// The state of one exchange in flight; it deletes itself (and its socket) when done.
class Exchange final : public QObject {
  public:
    Exchange(QObject* parent, const ExchangeRequest& request, std::function<qint64()> clockNs,
             std::function<void(const ExchangeResult&)> done)
        : QObject(parent),
          request_(request),
          clockNs_(std::move(clockNs)),
          done_(std::move(done)),
          socket_(new QTcpSocket(this)),
          connectTimer_(new QTimer(this)),
          totalTimer_(new QTimer(this)) {
        result_.startNs = clockNs_();
        connectTimer_->setSingleShot(true);
        totalTimer_->setSingleShot(true);
        connect(connectTimer_, &QTimer::timeout, this,
                [this] { fail(QStringLiteral("connect timed out")); });
        connect(totalTimer_, &QTimer::timeout, this, [this] {
            fail(result_.line ? QStringLiteral("sample not ended in time")
                              : QStringLiteral("no answer in time"));
        });
        connect(socket_, &QTcpSocket::connected, this, [this] {
            connectTimer_->stop();
            result_.connected = true;
            // Where the teacher's close ends the data, a reset must not pass for it.
            if (request_.readToClose) {
                watch_.attach(socket_->socketDescriptor());
            }
            socket_->write(protocol::lineBytes(request_.line));
        });
        connect(socket_, &QTcpSocket::readyRead, this, [this] { readSome(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { peerClosed(); });
        connect(socket_, &QTcpSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) {
                    if (error == QAbstractSocket::RemoteHostClosedError) {
                        peerClosed();
                    } else {
                        fail(socket_->errorString());
                    }
                });
    }

    void start() {
        connectTimer_->start(request_.connectTimeoutMs);
        totalTimer_->start(request_.totalTimeoutMs);
        socket_->connectToHost(request_.address, request_.port);
    }

  private:
    void readSome() {
        if (finished_) {
            return;
        }
        buffer_.append(socket_->readAll());
        if (!result_.line) {
            result_.line = protocol::takeLine(buffer_);
        }
        // A report is over with its answer; the student closes its side at once.
        if (result_.line && !request_.readToClose) {
            if (request_.afterAnswer.isEmpty()) {
                finish();
            } else if (!afterAnswerSent_) {
                afterAnswerSent_ = true;
                connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
                    if (socket_->bytesToWrite() == 0) {
                        finish();
                    }
                });
                socket_->write(request_.afterAnswer);
            }
        }
    }

    void peerClosed() {
        if (finished_) {
            return;
        }
        readSome();
        if (finished_) {
            return;
        }
        if (watch_.wasLost()) {
            fail(QStringLiteral("the connection was reset"));
            return;
        }
        if (!result_.line) {
            fail(result_.connected ? QStringLiteral("closed without an answer")
                                   : QStringLiteral("closed while connecting"));
            return;
        }
        result_.peerClosed = true;
        result_.rest = std::move(buffer_);
        finish();
    }

    void fail(const QString& why) {
        if (finished_) {
            return;
        }
        result_.failure = why.isEmpty() ? QStringLiteral("failed") : why;
        finish();
    }

    void finish() {
        finished_ = true;
        connectTimer_->stop();
        totalTimer_->stop();
        result_.endNs = clockNs_();
        socket_->disconnect(this);
        // A student closes its side once it has what it came for; a failed exchange is dropped.
        if (result_.failure.isEmpty()) {
            socket_->close();
        } else {
            socket_->abort();
        }
        watch_.release();
        // The callback may start the next exchange; this one goes away once the loop is free.
        const auto done = std::move(done_);
        const ExchangeResult result = std::move(result_);
        deleteLater();
        done(result);
    }

    ExchangeRequest request_;
    std::function<qint64()> clockNs_;
    std::function<void(const ExchangeResult&)> done_;
    QTcpSocket* socket_;
    protocol::ConnectionWatch watch_;
    QTimer* connectTimer_;
    QTimer* totalTimer_;
    QByteArray buffer_;
    ExchangeResult result_;
    bool finished_ = false;
    bool afterAnswerSent_ = false;
};

}  // namespace

void startExchange(QObject* parent, const ExchangeRequest& request,
                   const std::function<qint64()>& clockNs,
                   std::function<void(const ExchangeResult&)> done) {
    auto* exchange = new Exchange(parent, request, clockNs, std::move(done));
    exchange->start();
}

QString failureText(const QString& failure) {
    static const QHash<QString, QString> words{
        {QStringLiteral("Connection refused"), QStringLiteral("连接被拒绝")},
        {QStringLiteral("connect timed out"), QStringLiteral("连接超时")},
        {QStringLiteral("no answer in time"), QStringLiteral("规定的时间内没有应答")},
        {QStringLiteral("sample not ended in time"), QStringLiteral("规定的时间内样文没有发完")},
        {QStringLiteral("the connection was reset"), QStringLiteral("连接被对方重置")},
        {QStringLiteral("closed without an answer"), QStringLiteral("没有应答就关闭了连接")},
        {QStringLiteral("closed while connecting"), QStringLiteral("连接时被关闭")},
        {QStringLiteral("failed"), QStringLiteral("失败")},
    };
    return words.value(failure, failure);
}

}  // namespace dazi::classroom
