#include "platform/speaker.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QtMath>
#include <cmath>
#include <memory>

namespace dazi {

struct AudioSpeaker::Impl {
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QBuffer> buffer;
};

AudioSpeaker::AudioSpeaker() : impl_(std::make_unique<Impl>()) {}

AudioSpeaker::~AudioSpeaker() {
    if (impl_->sink) {
        impl_->sink->stop();
    }
}

void AudioSpeaker::beep(int hz, int ms) {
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
            gain *= double(i) / fade;
        } else if (fade > 0 && i >= frames - fade) {
            gain *= double(frames - 1 - i) / fade;
        }
        const auto value = qint16(std::lround(gain * 32767.0 * std::sin(step * double(i))));
        for (int c = 0; c < channels; ++c) {
            samples[i * channels + c] = value;
        }
    }
    if (impl_->sink) {
        impl_->sink->stop();
    }
    impl_->buffer = std::make_unique<QBuffer>();
    impl_->buffer->setData(pcm);
    impl_->buffer->open(QIODevice::ReadOnly);
    impl_->sink = std::make_unique<QAudioSink>(device, format);
    impl_->sink->start(impl_->buffer.get());
}

}  // namespace dazi
