// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output of the speaker beep, built as a module of its own: Qt Multimedia and the sound
// system's libraries are loaded when the first beep is played, not when the program starts.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QtMath>
#include <cmath>
#include <memory>

#include "platform/speaker.h"

namespace {

// Plays a sine tone on the default audio output. A new tone stops the one still playing.
class AudioSinkSpeaker final : public dazi::Speaker {
  public:
    AudioSinkSpeaker() = default;
    AudioSinkSpeaker(const AudioSinkSpeaker&) = delete;
    AudioSinkSpeaker& operator=(const AudioSinkSpeaker&) = delete;
    ~AudioSinkSpeaker() override {
        if (sink_) {
            sink_->stop();
        }
    }

    void beep(int hz, int ms) override {
        if (hz <= 0 || ms <= 0) {
            return;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return;
        }
        QAudioFormat format;
        format.setSampleRate(44100);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            format = device.preferredFormat();
            if (format.sampleFormat() != QAudioFormat::Int16) {
                return;
            }
        }
        const int rate = format.sampleRate();
        const int channels = format.channelCount();
        const qsizetype frames = qsizetype(rate) * ms / 1000;
        QByteArray pcm(frames * channels * qsizetype(sizeof(qint16)), Qt::Uninitialized);
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        const double step = 2.0 * M_PI * hz / rate;
        // A short fade at both ends keeps the tone free of clicks.
        const qsizetype fade = qMin<qsizetype>(frames / 4, rate / 200);
        for (qsizetype i = 0; i < frames; ++i) {
            double gain = 0.3;
            if (fade > 0 && i < fade) {
                gain *= double(i) / double(fade);
            } else if (fade > 0 && i >= frames - fade) {
                gain *= double(frames - 1 - i) / double(fade);
            }
            const auto value = qint16(std::lround(gain * 32767.0 * std::sin(step * double(i))));
            for (int c = 0; c < channels; ++c) {
                samples[i * channels + c] = value;
            }
        }
        if (sink_) {
            sink_->stop();
        }
        buffer_ = std::make_unique<QBuffer>();
        buffer_->setData(pcm);
        buffer_->open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->start(buffer_.get());
    }

  private:
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QBuffer> buffer_;
};

}  // namespace

extern "C" Q_DECL_EXPORT dazi::Speaker* dazi_create_audio_speaker() {
    return new AudioSinkSpeaker;
}
